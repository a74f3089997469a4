#pragma once

#include <QList>

class QVBoxLayout;
class QWidget;

namespace site_shell {

// A widget with a vertical layout of the spacing and no margins, and that layout.
QWidget *vstack(int spacing = 10);
QVBoxLayout *vcolumn(QWidget *stack);
// The same holding widgets, top to bottom.
QWidget *vstack(const QList<QWidget *> &widgets, int spacing = 10);

} // namespace site_shell
