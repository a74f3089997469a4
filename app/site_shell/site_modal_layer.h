#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QScrollArea;

namespace core {
class Gate;
}

namespace site_shell {

// A layer over the whole window that dims it, swallows the clicks meant for what lies below,
// and holds one dialog placed by a rule that runs again whenever the window is resized.
// Dialogs live inside the window this way, so the scopes above it are found through parents.
class SiteModalLayer : public QWidget
{
    Q_OBJECT

public:
    // Where the dialog goes in a layer of area's size, given the dialog's wanted size.
    using Placement = std::function<QRect(const QSize &area, const QSize &wanted)>;

    // dismissOnTap: a click beside the dialog rejects it.
    SiteModalLayer(QWidget *window, QColor barrier, bool dismissOnTap);
    ~SiteModalLayer() override;

    // Takes dialog as a child, shows both over everything else and keeps dialog placed.
    void hold(QDialog *dialog, Placement placement = centred(16));
    QDialog *dialog() const { return m_dialog; }
    // Places the dialog again (after its content changed size).
    void place();

    // Completes once the dialog finished or the layer went away.
    QCoro::Task<void> closed();

    // Centred, at most the area less margin on every side.
    static Placement centred(int margin);
    // Centred, no wider than maxWidth and no taller than heightShare of the area, margin kept.
    static Placement bounded(int margin, int maxWidth, double heightShare);
    // A sheet at the bottom edge, centred across, as wide as the area up to maxWidth, and as
    // high as it asks up to heightShare of the area.
    static Placement bottom(int maxWidth, double heightShare);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<QDialog> m_dialog;
    QColor m_barrier;
    bool m_dismissOnTap;
    Placement m_placement;
    std::shared_ptr<core::Gate> m_closed;
};

// A borderless scroll area for a dialog's content that lets the dialog's card show through;
// content scrolls vertically and takes the area's width.
QScrollArea *siteDialogScrollArea(QWidget *content, QWidget *parent);

// Paints the card a site dialog lies on: the surface colour with round corners and a line border.
void paintSiteDialogCard(QWidget *dialog);

} // namespace site_shell
