/*
 * Builds the form and report dialogs in code and makes them awaitable: each function creates its
 * dialog, suspends until finished is emitted, then takes the result and schedules the deletion.
 * managementDialogs bundles them with the site's confirm dialog into the callbacks that the
 * management actions await. The dialogs are held by QPointer because a parent destroyed during the
 * wait takes its child dialogs with it.
 */
#include "admin/management_dialogs.h"

#include "core/appearance/site_text.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_confirm_dialog.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace admin {

namespace {

// The label belongs to parent. The size is set in pixels, which replaces the point size of the
// inherited font.
QLabel *dialogHeading(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    QFont font = label->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

QCoro::Task<std::optional<FormValues>> formDialog(QWidget *parent, QString title, QList<FormEntry> entries,
                                                  QStringList secrets)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("management-form"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(dialogHeading(title, dialog));
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it
    // and the fields in it.
    auto *column = new QWidget;
    auto *fields = new QVBoxLayout(column);
    fields->setContentsMargins(0, 0, 0, 0);
    // One reader per entry, at the same index, hides which editor class was used. The readers hold
    // plain pointers to the editors, so they may be called only while the dialog exists.
    QList<std::function<QString()>> readers;
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const FormEntry &entry = entries.at(index);
        fields->addWidget(new QLabel(entry.label, column));
        const QString name = QStringLiteral("form-field-%1").arg(index);
        // The label picks the editor. This test comes first, so masking applies only to labels
        // without "描述".
        if (entry.label.contains(QStringLiteral("描述"))) {
            auto *edit = new QPlainTextEdit(entry.text, column);
            edit->setObjectName(name);
            // Three lines and 16 pixels more: a line spacing of 17 gives a height of 67.
            edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 16);
            fields->addWidget(edit);
            readers.append([edit] { return edit->toPlainText(); });
        } else {
            auto *edit = new QLineEdit(entry.text, column);
            edit->setObjectName(name);
            if (secrets.contains(entry.label)) {
                edit->setEchoMode(QLineEdit::Password);
                edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
            }
            fields->addWidget(edit);
            readers.append([edit] { return edit->text(); });
        }
    }
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(column);
    layout->addWidget(scroll, 1);
    site_shell::addDialogButtons(dialog, layout, QStringLiteral("management-form-cancel"), QStringLiteral("保存"),
                                 QStringLiteral("management-form-save"));
    // Cancelling and closing emit finished as well, so the flow resumes in those cases too, with a
    // result other than Accepted.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // Left empty unless the form was accepted, which lets callers tell a cancelled form from one
    // saved with blank fields.
    std::optional<FormValues> values;
    if (dialog && result == QDialog::Accepted) {
        values.emplace();
        // Labels should differ within a form: insert replaces, so of two equal labels only the
        // later text would remain.
        for (qsizetype index = 0; index < entries.size(); ++index)
            values->insert(entries.at(index).label, readers.at(index)());
    }
    if (dialog) {
        // deleteLater takes effect only back in the event loop. Clearing the name first keeps a
        // lookup by object name from finding the finished dialog until then.
        dialog->setObjectName(QString());
        // The typed secrets go with the fields.
        dialog->deleteLater();
    }
    co_return values;
}

// Gives no result, since the button and closing the window mean the same to the caller.
QCoro::Task<void> reportDialog(QWidget *parent, QString title, QString text)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("management-report"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(dialogHeading(title, dialog));
    auto *body = new QPlainTextEdit(text, dialog);
    body->setObjectName(QStringLiteral("management-report-text"));
    body->setReadOnly(true);
    layout->addWidget(body, 1);
    QPushButton *close = site_shell::siteButton(QStringLiteral("关闭"), site_shell::SiteButtonKind::Filled,
                                                QStringLiteral("management-report-close"), dialog);
    layout->addWidget(close, 0, Qt::AlignRight);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->setModal(true);
    // Unlike exec, open returns at once, so the wait for finished below is in place before the
    // user can close the dialog.
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) {
        dialog->setObjectName(QString());
        dialog->deleteLater();
    }
}

ManagementDialogs managementDialogs(QWidget *parent)
{
    // The callbacks may outlive the page. The pointer is then null, and the form and report
    // dialogs are created without a parent.
    QPointer<QWidget> owner = parent;
    ManagementDialogs dialogs;
    dialogs.confirm = [owner](QString title, QString text) {
        return site_shell::confirmDialog(owner, std::move(title), std::move(text));
    };
    dialogs.form = [owner](QString title, QList<FormEntry> entries, QStringList secrets) {
        return formDialog(owner, std::move(title), std::move(entries), std::move(secrets));
    };
    dialogs.report = [owner](QString title, QString text) { return reportDialog(owner, std::move(title), std::move(text)); };
    return dialogs;
}

} // namespace admin
