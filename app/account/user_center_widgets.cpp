/*
 * Builds the small pieces the content panels share: a ruled heading, and a dialog for editing a
 * message that is awaited as a coroutine. The heading functions return widgets without a parent,
 * so the caller's layout must take them over. The dialog reports the text while it is typed and
 * gives the final text only when accepted, so a caller can keep a draft even if the user cancels.
 */
#include "account/user_center_widgets.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_confirm_dialog.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace account {

namespace {

// Counted in QString units (UTF-16), so an emoji outside the basic plane uses up two of the 2000.
constexpr int kMessageLimit = 2000;

} // namespace

QWidget *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the foreground colour, which is why "color" tints it. The
    // palette is read once, when the line is made.
    line->setStyleSheet(QStringLiteral("color: %1;").arg(core::SitePalette::of(nullptr).line().name()));
    return line;
}

QWidget *sectionHeading(const QString &title, const QString &icon, const QString &subtitle, bool translate)
{
    auto *heading = new QWidget;
    heading->setObjectName(QStringLiteral("account-section-heading"));
    auto *column = new QVBoxLayout(heading);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLabel = new site_shell::SiteLabel(title, site_shell::SiteLabel::Tone::Ink, 21, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("account-section-title"));
    titleLabel->setTranslate(translate);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    // The subtitle is shown as given whatever translate says; the flag governs the title alone.
    if (!subtitle.isEmpty()) {
        auto *sub = new site_shell::SiteLabel(subtitle, site_shell::SiteLabel::Tone::Muted, 13);
        sub->setTranslate(false);
        sub->setWordWrap(true);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    auto *mark = new site_shell::SiteIcon(icon, 22);
    mark->setColor(core::SitePalette::of(nullptr).accent());
    row->addWidget(mark, 0, Qt::AlignTop);
    column->addLayout(row);
    column->addWidget(divider());
    return heading;
}

QCoro::Task<std::optional<QString>> messageEditDialog(QWidget *parent, QString text,
                                                      std::function<void(const QString &)> changed)
{
    // Guarded because the dialog belongs to parent and can be destroyed with it while the
    // coroutine waits.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("account-message-edit"));
    dialog->setWindowTitle(core::siteTranslate(parent, QStringLiteral("编辑留言")));
    dialog->setFixedWidth(560);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new site_shell::SiteLabel(QStringLiteral("编辑留言"), site_shell::SiteLabel::Tone::Ink, 18,
                                            QFont::DemiBold, dialog);
    layout->addWidget(title);
    layout->addWidget(new site_shell::SiteLabel(QStringLiteral("留言内容"), site_shell::SiteLabel::Tone::Muted, 13, QFont::Normal, dialog));
    auto *editor = new QPlainTextEdit(dialog);
    editor->setObjectName(QStringLiteral("account-message-editor"));
    // Set before textChanged is connected, so opening the dialog reports no change, not even when
    // an overlong text is cut here.
    editor->setPlainText(text.left(kMessageLimit));
    // Room for eight lines plus 16 pixels: a line spacing of 20 gives 176.
    editor->setFixedHeight(editor->fontMetrics().lineSpacing() * 8 + 16);
    layout->addWidget(editor);
    auto *counter = new QLabel(dialog);
    counter->setObjectName(QStringLiteral("account-message-counter"));
    counter->setAlignment(Qt::AlignRight);
    layout->addWidget(counter);
    const auto count = [editor, counter] {
        counter->setText(QStringLiteral("%1/%2").arg(editor->toPlainText().size()).arg(kMessageLimit));
    };
    count();
    // Pasting 30 characters after 1990 makes 2020; the text is cut to 2000, and both the counter
    // and changed see the cut text. The blocker keeps setPlainText from entering this handler
    // again, and the cursor is moved because setPlainText puts it back at the start.
    QObject::connect(editor, &QPlainTextEdit::textChanged, dialog, [editor, count, changed] {
        QString typed = editor->toPlainText();
        if (typed.size() > kMessageLimit) {
            typed.truncate(kMessageLimit);
            QSignalBlocker block(editor);
            editor->setPlainText(typed);
            editor->moveCursor(QTextCursor::End);
        }
        count();
        if (changed)
            changed(typed);
    });
    site_shell::addDialogButtons(dialog, layout, QStringLiteral("account-message-cancel"), QStringLiteral("保存"),
                     QStringLiteral("account-message-save"));
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // Without the dialog the editor is gone too, so nothing below may touch it.
    if (!dialog)
        co_return std::nullopt;
    const QString typed = editor->toPlainText();
    // The editor goes once the closing has settled.
    dialog->setObjectName(QString());
    // The dialog stays a child of parent for these 350 ms, now without a name to be found by.
    // Using it as the timer's context drops the call if it is destroyed earlier.
    QTimer::singleShot(350, dialog.data(), &QObject::deleteLater);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    // An accepted text may be empty or unchanged; judging that is left to the caller.
    co_return typed;
}

} // namespace account
