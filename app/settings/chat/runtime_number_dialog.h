#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace settings {

// Parses the number typed for a runtime parameter: null for blank text, a whole number when the
// text is one (also "1024.0" for a whole-number parameter), else a decimal. Nothing when the text
// is no number.
std::optional<core::Json> parseRuntimeNumber(const QString &text, bool whole);

// The number dialog of one runtime parameter: a decimal field filled with stored, the hint and an
// error line. "恢复默认" hands null to update, "保存" the parsed number; a refused value (update
// throws) keeps the dialog open with the message. Completes when the dialog closes.
QCoro::Task<void> editRuntimeNumber(QWidget *parent, QString label, QString hint, QString stored, bool whole,
                                    std::function<void(const core::Json &)> update);

} // namespace settings
