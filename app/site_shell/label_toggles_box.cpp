/*
 * Lets a click on a separate label act on a check box, through an event filter that the label owns
 * as its child. The box is not owned and must outlive the label's mouse events.
 */
#include "site_shell/label_toggles_box.h"

#include <QCheckBox>
#include <QEvent>

namespace site_shell {

namespace {

class LabelToggle : public QObject
{
public:
    LabelToggle(QWidget *label, QCheckBox *box) : QObject(label), m_box(box) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // click() acts as a user's click and so emits clicked too; returning false lets the label
        // handle the event as well.
        if (event->type() == QEvent::MouseButtonRelease && m_box->isEnabled())
            m_box->click();
        return false;
    }

private:
    QCheckBox *m_box;
};

} // namespace

void letLabelToggleBox(QWidget *label, QCheckBox *box)
{
    new LabelToggle(label, box);
}

} // namespace site_shell
