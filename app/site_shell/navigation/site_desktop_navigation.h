#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QPushButton;

namespace site_shell {

// The row of the seven main destinations in the wide header, labelled per language; the chat
// channel is always outlined. The page on screen gets no mark, only the selected state for
// assistive technology.
class SiteDesktopNavigation : public QWidget
{
    Q_OBJECT

public:
    SiteDesktopNavigation(std::function<void(const QString &path)> onNavigate, const QString &currentPath,
                          const QColor &color, QWidget *parent = nullptr);

    void setCurrentPath(const QString &path);
    void setColor(const QColor &color);
    QPushButton *button(const QString &path) const;
    const QList<QPushButton *> &buttons() const { return m_buttons; }

private:
    void refresh();

    std::function<void(const QString &path)> m_onNavigate;
    QString m_currentPath;
    QColor m_color;
    QList<QPushButton *> m_buttons;
};

} // namespace site_shell
