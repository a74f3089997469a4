#pragma once

#include <QDialog>

#include <optional>

class QGraphicsOpacityEffect;

namespace site_shell {

// A panel over the window that closes with a key (or none): the explore menu's floating panel
// and the mobile navigation panel. Keyboard focus moves only among its own controls; Escape
// closes it with none. It comes in over duration, or at once under reduced motion.
class SitePanelDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SitePanelDialog(QWidget *parent = nullptr);

    // Closes the panel with key (none: dismissed).
    void closeWith(std::optional<QString> key);
    const std::optional<QString> &result() const { return m_key; }

    // Fades in (and with slide, rises from 3.5 % of its height below) over duration ms.
    void comeIn(int duration, bool slide);
    // The entrance's progress, 0 to 1 (1 once in place).
    qreal entrance() const { return m_entrance; }

protected:
    bool focusNextPrevChild(bool next) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void applyEntrance();

    std::optional<QString> m_key;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    qreal m_entrance = 1;
    bool m_slide = false;
    QPoint m_home;
    bool m_placing = false;
};

} // namespace site_shell
