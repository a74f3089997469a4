#pragma once

#include <QList>

class QLayout;
class QWidget;

namespace site_shell {

// Empties layout, nested layouts included: the widgets it held go (hidden and deleted later, as
// one of them may be the button whose click is being handled) except those kept, which stay as
// they are for the caller to place again.
void clearLayout(QLayout *layout, const QList<QWidget *> &kept = {});

} // namespace site_shell
