/*
 * Runs the text editor and the yes/no question of the community page as coroutines that end once
 * their dialog has closed. editText() reads the stored draft, builds the dialog and writes later
 * changes of the field back as a draft; a click on save starts saveAttempt(), which either accepts
 * the dialog or reports through two callbacks. The page, the host and the dialog may go away while
 * a coroutine is suspended, so editText() watches them through QPointers. Draft writes, including
 * the one that clears a draft, share one chain.
 */
#include "community/site/site_page_dialogs.h"

#include "community/site/site_page_common.h"
#include "community/site/site_page_state.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/async.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/session.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_dialogs.h"
#include "site_shell/site_label.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace community {

namespace {

// Drafts of one editor are written one after another, so the last keystroke wins.
core::WriteChain &draftWrites()
{
    // The chain outlives any single dialog, so an editor reopened under the same key queues behind
    // the writes the last one left.
    static core::WriteChain chain;
    return chain;
}

void saveDraftInOrder(core::DeviceRoomStorage &storage, const QString &key, const QString &text)
{
    // Key and text are copied into the closure because it may run after the caller has returned.
    // The storage is held by reference and has to outlive the queued write.
    core::runDetached(draftWrites().run(key, [&storage, key, text]() { return storage.saveDraft(key, text); }),
                      [](std::exception_ptr) {
                          // A draft that could not be kept leaves the typed text in the field.
                      });
}

// One click of "保存": refused after an account or site change, else the page's save; a
// success clears the draft and closes the dialog, anything else leaves an error line.
// Parameters by value: the coroutine outlives the click that started it.
QCoro::Task<void> saveAttempt(QPointer<SitePageState> state, QString scope, QString text, SiteTextSave save,
                              core::DeviceRoomStorage *storage, QString draftKey, QPointer<QDialog> dialog,
                              std::function<void(bool)> setSaving, std::function<void(QString)> showError)
{
    QString failure;
    bool ok = false;
    // scope was taken when the editor opened. If the account has changed since, save is not
    // called, and the draft stays under the key that holds the old scope.
    if (!state || state->scope() != scope) {
        failure = QStringLiteral("账号已切换，草稿保留在原账号");
    } else {
        try {
            ok = co_await save(text);
            // A plain false carries no reason, so it gets a general message; a thrown failure
            // brings its own through failureMessage().
            if (!ok)
                failure = QStringLiteral("提交未完成，内容已保留；检查网络或重新登录后重试");
        } catch (...) {
            failure = core::failureMessage(std::current_exception(), QStringLiteral("保存失败，请重试"));
        }
    }
    if (ok) {
        // The clearing goes through the same chain as the keystrokes. Written directly, it could
        // be overtaken by an older draft write, and the saved text would come back as a draft.
        saveDraftInOrder(*storage, draftKey, QString());
        if (dialog)
            dialog->accept();
        // Returns without setSaving(false), so the buttons stay locked while the dialog closes and
        // no second save can start.
        co_return;
    }
    showError(failure);
    setSaving(false);
}

} // namespace

QCoro::Task<void> editText(SitePageState &page, QWidget *host, QString key, QString title, QString initial,
                           SiteTextSave save, int maxLength)
{
    const QPointer<SitePageState> state(&page);
    const QPointer<QWidget> anchor(host);
    const QString scope = page.scope();
    const QString draftKey = QStringLiteral("editor:") + scope + u':' + key;
    core::DeviceRoomStorage &storage = page.session().storage();
    const QString draft = co_await storage.draft(draftKey);
    // The draft read may have suspended, and the page or the host may be gone by now; nothing
    // below may touch either before this test.
    if (!state || !state->mounted() || !anchor)
        co_return;

    QPointer<QDialog> dialog = site_shell::newSiteDialogCard();
    dialog->setObjectName(QStringLiteral("site-edit-text"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);
    auto *heading = new site_shell::SiteLabel(title, site_shell::SiteLabel::Tone::Ink, 18, QFont::DemiBold, dialog);
    heading->setTranslate(false);
    layout->addWidget(heading);
    auto *field = new QPlainTextEdit(dialog);
    field->setObjectName(QStringLiteral("site-edit-text-field"));
    field->setPlaceholderText(core::siteTranslate(host, QStringLiteral("写下你的内容…")));
    // A stored draft wins over initial, and an empty one counts as none. The text is set before
    // textChanged is connected, so filling the field does not write a draft.
    field->setPlainText((draft.isEmpty() ? initial : draft).left(maxLength));
    field->setFixedWidth(520);
    const int line = field->fontMetrics().lineSpacing();
    // The field grows from three to eight lines: with a line spacing of 20 it is 76 to 176 pixels
    // high.
    field->setMinimumHeight(line * 3 + 16);
    field->setMaximumHeight(line * 8 + 16);
    layout->addWidget(field);
    auto *error = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Custom, 13, QFont::Normal, dialog);
    error->setObjectName(QStringLiteral("site-edit-text-error"));
    error->setTranslate(false);
    error->setColor(QColor(0xd1, 0x43, 0x43));
    error->setWordWrap(true);
    error->hide();
    layout->addWidget(error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *back = site_shell::siteButton(core::siteTranslate(host, QStringLiteral("保留草稿并返回")),
                                               site_shell::SiteButtonKind::Text, QStringLiteral("site-edit-text-back"), dialog, false);
    QPushButton *saveButton = site_shell::siteButton(core::siteTranslate(host, QStringLiteral("保存")),
                                                     site_shell::SiteButtonKind::Filled,
                                                     QStringLiteral("site-edit-text-save"), dialog, false);
    buttons->addWidget(back);
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);

    // Text over the limit is cut at its end: with maxLength 4000, a paste that makes 4100
    // characters keeps the first 4000. The blocker stops setPlainText() from entering this handler
    // again, and the cursor is moved because setPlainText() puts it at the start. The draft gets
    // the cut but untrimmed text.
    QObject::connect(field, &QPlainTextEdit::textChanged, dialog, [field, maxLength, &storage, draftKey] {
        QString text = field->toPlainText();
        if (text.size() > maxLength) {
            text.truncate(maxLength);
            const QSignalBlocker quiet(field);
            field->setPlainText(text);
            field->moveCursor(QTextCursor::End);
        }
        saveDraftInOrder(storage, draftKey, text);
    });
    QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);

    // The field, the labels and the buttons belong to the dialog, so testing the dialog pointer
    // covers them all. An attempt may finish after the dialog is gone.
    std::function<void(bool)> setSaving = [dialog, field, back, saveButton, anchor](bool saving) {
        if (!dialog)
            return;
        field->setReadOnly(saving);
        back->setEnabled(!saving);
        saveButton->setEnabled(!saving);
        saveButton->setText(core::siteTranslate(anchor.data(), saving ? QStringLiteral("正在保存…") : QStringLiteral("保存")));
    };
    std::function<void(QString)> showError = [dialog, error](const QString &text) {
        if (!dialog)
            return;
        error->setSourceText(text);
        error->setVisible(!text.isEmpty());
    };

    // Each click of "保存" runs one attempt; the dialog stays until one succeeds or it is left.
    QObject::connect(saveButton, &QPushButton::clicked, dialog, [=, &storage]() {
        // Blank text is ignored without an error line, so an editor cannot be used to store an
        // empty value.
        const QString text = field->toPlainText().trimmed();
        if (text.isEmpty())
            return;
        // Locks the buttons before the attempt starts, so that two attempts of one dialog never
        // overlap.
        setSaving(true);
        showError(QString());
        core::runDetached(saveAttempt(state, scope, text, save, &storage, draftKey, dialog, setSaving, showError),
                          droppedFailure("text editor save"));
    });

    // The dialog is on screen once the call returns; it completes when the dialog closed.
    QCoro::Task<void> shown = site_shell::showSiteDialog(host, dialog, 580);
    field->setFocus();
    co_await std::move(shown);
    // Reloads however the dialog was closed, so leaving without saving refreshes the page as well.
    if (state && state->mounted())
        co_await state->load();
}

QCoro::Task<bool> confirm(QWidget *host, QString message)
{
    // The title and the buttons are translated here, while message is passed on as the caller
    // wrote it.
    site_shell::SiteConfirmTexts texts{core::siteTranslate(host, QStringLiteral("确认操作")), std::move(message),
                                       core::siteTranslate(host, QStringLiteral("返回")),
                                       core::siteTranslate(host, QStringLiteral("确认"))};
    const bool yes = co_await site_shell::siteConfirm(host, std::move(texts));
    co_return yes;
}

} // namespace community
