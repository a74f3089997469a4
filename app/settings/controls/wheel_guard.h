#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace settings {

// Inside owner, the mouse wheel over a drop-down, slider or number box scrolls the page instead
// of changing the value under the pointer: a long form is scrolled far more often than such a
// control is turned, and a value changed in passing goes unnoticed.
class WheelGuard : public QObject
{
public:
    explicit WheelGuard(QWidget *owner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_owner;
};

} // namespace settings
