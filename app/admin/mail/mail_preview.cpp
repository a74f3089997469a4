/*
 * Asks the administrator to confirm a mail or to stop a campaign, and shows the mail's HTML while
 * doing so. Both questions build their content and hand it to askDialog(), a coroutine that waits
 * for the dialog to finish and answers true only for its second button. The HTML first passes
 * through sanitizedMailHtml(), which cuts out elements by name, and then goes to a text browser
 * that opens no links and loads no resources.
 */
#include "admin/mail/mail_preview.h"

#include "admin/admin_widgets.h"
#include "articles/html_fragment.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace admin {

namespace {

using core::Json;
using Tone = site_shell::SiteLabel::Tone;

// Width in pixels of the preview column. The scroll area around it asks for 24 more, 624 in all.
constexpr int kPreviewWidth = 600;

// A modal dialog of title, content and two buttons, answering whether the second was pressed.
// The dialog goes with its content once answered.
QCoro::Task<bool> askDialog(QWidget *parent, QString name, QString title, QWidget *content, QString backText,
                            QString goText, bool goEnabled)
{
    // Guarded, because the parent can delete the dialog while the coroutine waits.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(adminLine(title, Tone::Ink, 18, QFont::DemiBold));
    // The layout makes the content a child of the dialog, so callers pass it without a parent and
    // must not delete it.
    layout->addWidget(content, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The object names come from the dialog's: "mail-stop" gives "mail-stop-back" and
    // "mail-stop-go".
    QPushButton *back = site_shell::siteButton(backText, site_shell::SiteButtonKind::Text, name + QStringLiteral("-back"),
                                               dialog, false);
    QPushButton *go = site_shell::siteButton(goText, site_shell::SiteButtonKind::Filled, name + QStringLiteral("-go"),
                                             dialog, false);
    go->setEnabled(goEnabled);
    buttons->addWidget(back);
    buttons->addWidget(go);
    layout->addLayout(buttons);
    // Both buttons end in finished, as does the Escape key, which rejects. Anything but accept
    // therefore answers false.
    QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(go, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->setModal(true);
    // open() returns at once and runs no event loop of its own, unlike exec(). The coroutine is
    // suspended on the next line instead, and the application keeps running.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

} // namespace

// Parses the text into a tree, takes the listed elements out with all they contain and writes the
// rest back as HTML. Only element names are compared; attributes are not looked at here.
QString sanitizedMailHtml(const QString &html)
{
    static const QStringView removed[] = {u"img", u"iframe", u"script", u"object", u"embed"};
    const std::unique_ptr<articles::DomNode> fragment = articles::parseHtmlFragment(html);
    std::vector<articles::DomNode *> doomed;
    // The walk only collects, and detaching waits for the loop below, so the tree does not change
    // while it is being visited.
    fragment->visitDescendantElements([&doomed](articles::DomNode *node) {
        if (articles::isOneOf(node->name(), removed))
            doomed.push_back(node);
        return false;
    });
    // Outermost first, so that nothing already detached with an ancestor is touched again.
    for (articles::DomNode *node : doomed) {
        // For an object element holding an img both are in the list. Detaching the object takes
        // the img along, so contains() is false for the img and it is skipped.
        if (fragment->contains(node))
            node->detach();
    }
    return articles::serializeFragment(*fragment);
}

MailPreviewView::MailPreviewView(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("mail-preview-html"));
    // A click on a link neither replaces the preview with the link's target nor opens a browser.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

// Mail text has to come in here, because the inherited setHtml() would show it without removing
// anything.
void MailPreviewView::setMailHtml(const QString &html)
{
    setHtml(sanitizedMailHtml(html));
}

// Qt asks here for what the remaining HTML still refers to, such as a style sheet. The empty
// QVariant means that there is nothing to show for it.
QVariant MailPreviewView::loadResource(int, const QUrl &)
{
    // A mail names pictures, style sheets and pages of other hosts: none of them is fetched.
    return {};
}

QCoro::Task<bool> mailPreviewDialog(QWidget *parent, Json preview, bool configured)
{
    const Json campaign = site_shell::mapOf(core::jsonMember(preview, "campaign"));
    const QString total = site_shell::textOf(campaign, "total");
    auto *column = new QWidget;
    // The fixed width keeps the mail's line breaks the same however wide the dialog is drawn; only
    // the height follows the scroll area.
    column->setFixedWidth(kPreviewWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *count = adminLine(QStringLiteral("本批将发送给 ") + total + QStringLiteral(" 个邮箱"));
    count->setObjectName(QStringLiteral("mail-preview-count"));
    layout->addWidget(count);
    QStringList addresses;
    // Lists as many addresses as the preview carries. The 20 stands only in the button's text, so
    // both places matter if the site sends another number.
    for (const Json &recipient : site_shell::rowsOf(core::jsonMember(preview, "recipients")))
        addresses << site_shell::textOf(recipient, "email");
    auto *list = adminLine(addresses.join(u'\n'), Tone::Muted, 13);
    list->setObjectName(QStringLiteral("mail-preview-addresses"));
    list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list->hide();
    QPushButton *toggle = site_shell::siteButton(QStringLiteral("▸ 查看收件邮箱（前 20 个）"), site_shell::SiteButtonKind::Text,
                                                 QStringLiteral("mail-preview-addresses-toggle"), nullptr, false);
    QObject::connect(toggle, &QPushButton::clicked, list, [toggle, list] {
        // The arrow is chosen after the switch, so isVisible() already gives the new state. The
        // list starts hidden, which matches the first arrow.
        list->setVisible(!list->isVisible());
        toggle->setText((list->isVisible() ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + QStringLiteral("查看收件邮箱（前 20 个）"));
    });
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    layout->addWidget(list);
    auto *mail = new MailPreviewView;
    mail->setMinimumHeight(360);
    mail->setMailHtml(site_shell::textOf(preview, "html"));
    layout->addWidget(mail, 1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(column);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumWidth(kPreviewWidth + 24);
    scroll->setMinimumHeight(520);
    // The second button is enabled only when configured is true; otherwise the mail can be read
    // but not sent.
    QCoro::Task<bool> asking = askDialog(parent, QStringLiteral("mail-preview"), QStringLiteral("确认邮件与收件人"), scroll,
                                 QStringLiteral("返回编辑"), QStringLiteral("确认发送给 ") + total + QStringLiteral(" 个邮箱"),
                                 configured);
    const bool answer = co_await std::move(asking);
    co_return answer;
}

QCoro::Task<bool> stopCampaignDialog(QWidget *parent, Json campaign)
{
    // Without a subject the text still starts with the line break, and the note follows on the
    // second line.
    auto *content = adminLine(site_shell::textOf(campaign, "subject") + u'\n' + QStringLiteral("正在发送的邮件会记录最终结果。"));
    content->setObjectName(QStringLiteral("mail-stop-text"));
    QCoro::Task<bool> asking = askDialog(parent, QStringLiteral("mail-stop"), QStringLiteral("停止剩余发送？"), content,
                                 QStringLiteral("返回"), QStringLiteral("停止剩余发送"), true);
    const bool answer = co_await std::move(asking);
    co_return answer;
}

} // namespace admin

#include "moc_mail_preview.cpp"
