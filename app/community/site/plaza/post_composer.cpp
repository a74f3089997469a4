/*
 * Shows one of two cards: an invitation to sign in, or a comment field with a counter and a send
 * button. Typed text goes from the field to the page's composer text and to a stored draft, while
 * text set by the page comes back through composerTextSet without being saved again. Sending is
 * left to the actions object, and refresh() draws the sign-in and writing state whenever the page
 * reports a change.
 */
#include "community/site/plaza/post_composer.h"

#include "community/site/plaza/plaza_actions.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_state.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/async.h"
#include "core/device_room_storage.h"
#include "core/session.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_composer_field.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_theme_follower.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace community {

PostComposer::PostComposer(SitePageState &page, PlazaActions &actions, QWidget *parent)
    : QWidget(parent), m_page(page), m_actions(actions)
{
    setObjectName(QStringLiteral("post-composer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    // The guest card must be added to the stack first and the writing card second, because
    // refresh() picks them by index 0 and 1.
    auto *guest = new QWidget;
    auto *guestRow = new QHBoxLayout(guest);
    guestRow->setContentsMargins(0, 0, 0, 0);
    m_invitation = new site_shell::SiteLabel(QStringLiteral("登录后开放留言终端"), site_shell::SiteLabel::Tone::Ink, 15);
    m_invitation->setWordWrap(true);
    m_login = site_shell::siteButton(QString(), site_shell::SiteButtonKind::Filled, QStringLiteral("post-composer-login"),
                                     this, false);
    connect(m_login, &QPushButton::clicked, this, [this] { core::runDetached(m_page.login(), droppedFailure("sign-in")); });
    guestRow->addWidget(m_invitation, 1);
    guestRow->addWidget(m_login);
    m_stack->addWidget(new core::SiteCard(guest, 20));

    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    site_shell::SiteComposerFieldOptions options;
    options.minLines = 1;
    options.maxLines = 4;
    options.maxCharacters = kMaxLength;
    m_field = new site_shell::SiteComposerField(options);
    m_field->setObjectName(QStringLiteral("post-composer-input"));
    m_field->setPlaceholderText(QStringLiteral("写下你的评论…"));
    // Filled before textChanged is connected, so restoring the page's text neither saves a draft
    // nor calls refresh() while m_counter and m_submit don't exist yet.
    m_field->replaceText(m_page.composerText());
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        refresh();
        if (m_setting)
            return;
        // The draft key is asked for at every edit, so each save goes to the key the page has at
        // that moment.
        const QString text = m_field->toPlainText();
        m_page.setComposerText(text);
        core::runDetached(m_page.session().storage().saveDraft(m_page.draftKey(), text), droppedFailure("draft save"));
    });
    connect(&m_page, &SitePageState::composerTextSet, this, [this](const QString &text) {
        // Text the field already holds is left alone, which also ends the round trip if the page
        // reports back what was just typed here.
        if (text == m_field->toPlainText())
            return;
        // replaceText() can fire textChanged synchronously; the flag lets that handler update the
        // counter but keeps it from writing the page's own text back as an edit.
        m_setting = true;
        m_field->replaceText(text);
        m_setting = false;
        refresh();
    });
    column->addWidget(m_field);
    auto *foot = new QHBoxLayout;
    m_counter = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Muted, 12);
    m_counter->setTranslate(false);
    m_counter->setObjectName(QStringLiteral("post-composer-counter"));
    m_submit = site_shell::siteButton(QString(), site_shell::SiteButtonKind::Filled, QStringLiteral("post-composer-submit"),
                                      this, false);
    connect(m_submit, &QPushButton::clicked, this, [this] { core::runDetached(m_actions.submitPost(), droppedFailure("post")); });
    foot->addWidget(m_counter);
    foot->addStretch(1);
    foot->addWidget(m_submit);
    column->addLayout(foot);
    m_stack->addWidget(new core::SiteCard(box, 20));

    connect(&m_page, &SitePageState::changed, this, &PostComposer::refresh);
    new site_shell::SiteLanguageFollower(this, [this] { retranslate(); });
    new site_shell::SiteThemeFollower(this, [this] { restyle(); });
    // Both buttons were made with empty text and the send button without its icon, so these two
    // calls complete them. They come last because refresh(), reached through retranslate(),
    // touches widgets of both cards.
    retranslate();
    restyle();
}

void PostComposer::retranslate()
{
    // Only the login text is set here; the send button's wording depends on the writing state, so
    // refresh() sets it in the new language.
    m_login->setText(core::siteTranslate(this, QStringLiteral("去登录")));
    refresh();
}

void PostComposer::restyle()
{
    site_shell::restyleSiteButtons(this);
    m_submit->setIcon(site_shell::siteIconFor(this, QStringLiteral("send"), 16, Qt::white));
}

void PostComposer::refresh()
{
    // While a write runs, the field stays readable but locked and the button is disabled, so the
    // text can't be edited or sent a second time from here.
    const bool writing = m_page.fields().writing;
    m_stack->setCurrentIndex(m_page.signedIn() ? 1 : 0);
    m_field->setReadOnly(writing);
    // With 12 characters typed this reads "12 / " and then the limit. The count comes from the
    // field class's own characterCount(), not from QString::size().
    m_counter->setSourceText(QString::number(site_shell::SiteComposerField::characterCount(m_field->toPlainText()))
                       + QStringLiteral(" / ") + QString::number(kMaxLength));
    m_submit->setText(core::siteTranslate(this, writing ? QStringLiteral("提交中…") : QStringLiteral("发布")));
    m_submit->setEnabled(!writing);
}

} // namespace community

#include "moc_post_composer.cpp"
