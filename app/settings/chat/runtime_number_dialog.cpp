/*
 * Reads a number typed by the user and passes it to a callback that may refuse it. The parser has
 * three outcomes: JSON null for blank text, a number, or nothing for unreadable text. The dialog
 * shows an error for the last and sends the other two through one attempt lambda, which closes it
 * on success. The coroutine waits on a gate that opens when the dialog finishes.
 */
#include "settings/chat/runtime_number_dialog.h"

#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/failures.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace settings {

using core::Json;

std::optional<Json> parseRuntimeNumber(const QString &text, bool whole)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Json(nullptr);
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    // Integers take this path first because a double would round large ones: 9007199254740993
    // stays exact here. Text beyond 64 bits, such as 9223372036854775808, does not fit and goes on
    // to the decimal path.
    if (integer.match(trimmed).hasMatch()) {
        bool fits = false;
        const qint64 value = trimmed.toLongLong(&fits);
        if (fits)
            return Json(value);
    }
    // Decimal text only: QString's reader would also take "inf" and "nan".
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    // Accepts "1.", ".5" and "1e3"; refuses a lone "." and "1,5".
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // Text can match the pattern and still be too large for a double: "1e999" is refused here.
    if (!ok)
        return std::nullopt;
    // A whole-number parameter keeps "1024.0" as the whole number it names.
    if (whole && std::isfinite(value) && value == std::floor(value) && std::abs(value) < 9.0e15)
        return Json(qint64(value));
    // Reached by "0.7", and for a whole-number parameter also by "1.5" or values from 9.0e15 up,
    // which stay doubles. Refusing a fraction is left to the update callback. "1e3" has already
    // become 1000 above.
    return Json(value);
}

QCoro::Task<void> editRuntimeNumber(QWidget *parent, QString label, QString hint, QString stored, bool whole,
                                    std::function<void(const Json &)> update)
{
    auto t = [parent](const QString &text) { return core::siteTranslate(parent, text); };
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("runtime-number-dialog"));
    dialog->setWindowTitle(label);
    dialog->setModal(true);
    // The dialog deletes itself once closed, so nothing after the co_await may use it or its
    // children.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    auto *title = new QLabel(label, dialog);
    QFont bold = title->font();
    bold.setPointSizeF(15);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    layout->addWidget(title);
    auto *field = new QLineEdit(stored, dialog);
    field->setObjectName(QStringLiteral("runtime-number-field"));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setPlaceholderText(hint);
    layout->addWidget(field);
    auto *hintLine = new QLabel(hint, dialog);
    layout->addWidget(hintLine);
    auto *error = new QLabel(dialog);
    error->setObjectName(QStringLiteral("runtime-number-error"));
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: #c0392b;"));
    error->hide();
    layout->addWidget(error);
    auto *buttons = new QHBoxLayout;
    auto *restore = new QPushButton(t(QStringLiteral("恢复默认")), dialog);
    restore->setObjectName(QStringLiteral("runtime-number-restore"));
    restore->setProperty("siteVariant", QStringLiteral("text"));
    auto *save = new QPushButton(t(QStringLiteral("保存")), dialog);
    save->setObjectName(QStringLiteral("runtime-number-save"));
    save->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(restore);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    // update runs before accept, so a throw skips the closing and leaves the typed text in place
    // for another try. The lambda holds its own copy of update for as long as the dialog's
    // connections last.
    auto attempt = [dialog, error, update](const Json &value) {
        try {
            update(value);
            dialog->accept();
        } catch (...) {
            const QString invalid = QStringLiteral("配置无效");
            const QString message = core::failureMessage(std::current_exception(), invalid, core::ShownFailures::Api);
            error->setText(message.isEmpty() ? invalid : message);
            error->show();
        }
    };
    QObject::connect(restore, &QPushButton::clicked, dialog, [attempt] { attempt(Json(nullptr)); });
    QObject::connect(save, &QPushButton::clicked, dialog, [field, error, whole, attempt] {
        const std::optional<Json> value = parseRuntimeNumber(field->text(), whole);
        if (!value) {
            error->setText(QStringLiteral("请输入有效数值"));
            error->show();
            return;
        }
        attempt(*value);
    });
    // The handler and the coroutine share the gate, so it outlives the dialog. finished also comes
    // when the dialog is cancelled, so the wait ends without a saved value too. It is connected
    // before open so that no close can be missed.
    auto gate = std::make_shared<core::Gate>();
    QObject::connect(dialog, &QDialog::finished, dialog, [gate] { gate->open(); });
    dialog->open();
    field->setFocus();
    co_await *gate;
}

} // namespace settings
