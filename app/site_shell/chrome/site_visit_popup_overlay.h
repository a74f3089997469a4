#pragma once

#include "site_shell/site_modal_layer.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace site_shell {

class SiteChromeController;
class SiteNotice;
struct NativeVisitPopup;

// The operators' visit pop-up: title, the content as a site notice and one button that closes it.
class SiteVisitPopupDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 520;

    SiteVisitPopupDialog(const NativeVisitPopup &popup, const QString &siteUrl, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    SiteNotice *notice() const { return m_notice; }
    QPushButton *button() const { return m_button; }

    QSize sizeHint() const override;
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    SiteNotice *m_notice;
    QPushButton *m_button;
    QScrollArea *m_scroll;
};

// Wraps the application's content; while the chrome controller in scope holds a visit pop-up,
// a layer over the whole window shows it above a barrier that ignores clicks. A link in the
// pop-up closes it first and is then handed to navigate.
class SiteVisitPopupOverlay : public QWidget
{
    Q_OBJECT

public:
    using Navigate = std::function<void(const QString &link)>;

    SiteVisitPopupOverlay(QWidget *content, Navigate navigate, QWidget *parent = nullptr);
    ~SiteVisitPopupOverlay() override;

    // Overrides the scope lookup; nullptr goes back to it.
    void setController(SiteChromeController *controller);

    QWidget *content() const { return m_content; }
    SiteModalLayer *layer() const { return m_layer; }
    SiteVisitPopupDialog *dialog() const;

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void refresh();
    void removeLayer();

    QWidget *m_content;
    Navigate m_navigate;
    QPointer<SiteChromeController> m_explicit;
    QPointer<SiteChromeController> m_bound;
    QMetaObject::Connection m_connection;
    QPointer<SiteModalLayer> m_layer;
    QString m_shownSignature;
};

} // namespace site_shell
