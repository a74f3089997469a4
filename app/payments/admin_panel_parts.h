#pragma once

#include "core/json.h"
#include "site_shell/site_label.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace payments {

class AdminActionRunner;

// The pieces the administration panels share, so the three look and behave alike.
QVBoxLayout *adminColumn(QWidget *widget, int spacing = 10);
// A selector wide enough for its longest usual choice.
QComboBox *adminSelector(const QString &name);
// A row of buttons that stacks them when the panel is narrow.
QWidget *adminButtonRow();
// A caption above a text field; the field comes back through edit.
QWidget *adminField(const QString &caption, bool decimal, QLineEdit *&edit);
// A switch with its caption beside it.
QWidget *adminSwitchRow(QAbstractButton *toggle, const QString &caption);
// A secret typed once: obscured with bullets, no completer, no copying out and no suggestions.
QLineEdit *adminSecretField(const QString &hint);
// Throws core::FormatError unless the reply is an object, which the panels show as their
// general failure.
void requireReplyObject(const core::Json &reply);
// The progress bar while busy, the error line in the theme's error colour and the notice line.
void addActionState(QVBoxLayout *layout, const AdminActionRunner &runner);

} // namespace payments
