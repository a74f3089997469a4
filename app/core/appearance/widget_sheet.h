#pragma once

class QString;
class QWidget;

namespace core {

// Gives widget sheet unless it has it already. Setting a sheet, even the same one, polishes the
// widget and its children again and has their sizes measured anew: views that refresh on every
// change of what they show set their sheets through this.
void setStyleSheetIfChanged(QWidget *widget, const QString &sheet);

} // namespace core
