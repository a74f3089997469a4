#pragma once

class QCheckBox;
class QWidget;

namespace site_shell {

// A click on label (a wrapped text beside box) toggles box, as a click on the box's own text would.
void letLabelToggleBox(QWidget *label, QCheckBox *box);

} // namespace site_shell
