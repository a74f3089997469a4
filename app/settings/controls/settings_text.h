#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace settings {

// A wrapping line of text in the given point size, for the settings' panels and dialogs.
QLabel *settingsText(const QString &text, qreal points, QWidget *parent, bool semibold = false);

} // namespace settings
