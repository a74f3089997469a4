#pragma once

#include <QPointer>
#include <QToolButton>

#include <functional>

namespace core {

class AppUpdateController;

// The update button of the site header: the update icon (in the compact header the icon the header
// hands over, above the label "App"), a dot while a release is offered, and a tooltip saying so.
// Without an update controller in the application context it is an empty view of no size.
// Pressing it opens the update page, unless that page is already on top.
class AppUpdateButton : public QToolButton
{
    Q_OBJECT

public:
    AppUpdateButton(bool compact, std::function<void()> onOpen, QIcon compactIcon = {}, QWidget *parent = nullptr);

    bool isCompact() const { return m_compact; }
    bool showsBadge() const;
    AppUpdateController *controller() const;

    QSize sizeHint() const override;

    // Looks the update controller up again; a host moved under another context calls it, since
    // only the button's own re-parenting tells it.
    void rebind();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void open();

    bool m_compact;
    std::function<void()> m_onOpen;
    QIcon m_compactIcon;
    QPointer<AppUpdateController> m_controller;
    QMetaObject::Connection m_connection;
};

} // namespace core
