/*
 * Shows either the full privacy policy or the account deletion page, depending on what
 * PrivacyState makes of the route. build() lays out the whole column for the current language:
 * hero, a slot for changing content, then the policy sections. refresh() refills just the slot
 * whenever the state reports a change, with the request card on the deletion page or an error
 * paragraph on the policy page. Clicks in the card start the state's coroutines, whose results
 * come back through the same changed signal. The widgets in the slot are disposable, so anything
 * that must last belongs in PrivacyState.
 */
#include "site_pages/privacy_page.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "site_pages/page_blocks.h"
#include "site_pages/page_parts.h"
#include "site_pages/privacy_policy.h"
#include "site_pages/privacy_state.h"
#include "site_pages/site_pages_logging.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace site_pages {

namespace {

using Tone = site_shell::SiteLabel::Tone;

// Wraps the text in HTML to get a line height of 180%, which makes about 25 units for the 14 unit
// font. The text is escaped first, so a "<" in a policy paragraph or an error message appears as a
// character and is not read as markup.
site_shell::SiteLabel *policyParagraph(const QString &text)
{
    auto *shown = pageText(text, Tone::Ink, 14, QFont::Normal, true);
    shown->setTextFormat(Qt::RichText);
    shown->setText(QStringLiteral("<div style=\"line-height: 180%;\">%1</div>").arg(text.toHtmlEscaped()));
    shown->setContentsMargins(0, 0, 0, 14);
    return shown;
}

} // namespace

PrivacyPage::PrivacyPage(core::AppContext &context, core::Session &controller, QString route,
                         std::function<void(const QString &)> onNavigate, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_onNavigate(std::move(onNavigate))
{
    setObjectName(QStringLiteral("privacy-page"));
    m_state = new PrivacyState(m_controller, std::move(route), m_context.services.urlLauncher, this);
    auto *body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(0);
    site_shell::NativeSiteShellConfig frame;
    frame.title = m_state->deleting() ? QStringLiteral("申请注销账号") : QStringLiteral("隐私政策");
    // Copied from the member, because the constructor parameter was already moved from in the
    // initialiser list.
    frame.onNavigate = m_onNavigate;
    frame.maxWidth = 1280;
    m_shell = new site_shell::NativeSiteShell(m_context, frame, body, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    // Connected before start(), so changes that loading announces reach refresh().
    connect(m_state, &PrivacyState::changed, this, &PrivacyPage::refresh);
    // A language notice that leaves this page's language as it was is ignored; otherwise the whole
    // column would be rebuilt for nothing.
    new site_shell::SiteLanguageFollower(this, [this] {
        if (core::siteLanguageOf(this) != m_language)
            build();
    });
    // Comes before start(), so the slot exists by the time loading reports something.
    build();
    m_state->start();
}

PrivacyPage::~PrivacyPage()
{
    // The state is a child and outlives this destructor until the base class deletes its children.
    // Without the disconnect, a late changed signal could call refresh() on a partly destroyed
    // page.
    disconnect(m_state, nullptr, this, nullptr);
}

void PrivacyPage::navigate(const QString &path) const
{
    // The callback may be empty, in which case links and buttons that navigate do nothing.
    if (m_onNavigate)
        m_onNavigate(path);
}

// Rebuilds everything in the column, so it runs at construction and on a language change, while
// state changes go through the cheaper refresh(). The state's language has to be set before the
// sections are fetched, since they are chosen by english().
void PrivacyPage::build()
{
    m_language = core::siteLanguageOf(this);
    // The policy has two versions, but the labels follow m_language itself. With "ja", english()
    // is asked to be true while siteMessage() still looks up "ja"; an empty language counts as
    // Chinese.
    m_state->setEnglish(!(m_language.isEmpty() || m_language == u"zh"));
    site_shell::clearLayout(m_column);
    const bool deleting = m_state->deleting();
    QPushButton *other = site_shell::siteButton(deleting ? core::siteMessage(m_language, QStringLiteral("privacy.fullPolicy"))
                                                         : core::siteMessage(m_language, QStringLiteral("privacy.requestDeletion")),
                                                site_shell::SiteButtonKind::Outlined, QStringLiteral("privacy-switch"),
                                                nullptr, false);
    // Each page links to the other. The flag is captured by value because it is a local of
    // build().
    connect(other, &QPushButton::clicked, this,
            [this, deleting] { navigate(deleting ? QStringLiteral("/privacy") : QStringLiteral("/delete-account")); });
    const QString title = deleting ? core::siteMessage(m_language, QStringLiteral("privacy.requestDeletion"))
                                   : core::siteMessage(m_language, QStringLiteral("privacy.policy"));
    auto *hero = new site_shell::SitePageHero(title, QString(),
                                              QStringLiteral("汐珀空间 · Orvessa Vizid\n") + PrivacyPolicy::updatedAt(), {other});
    hero->setObjectName(QStringLiteral("privacy-hero"));
    // The texts are already in the reader's language; the catalogue would turn the English ones
    // into Japanese.
    hero->titleLabel()->setTranslate(false);
    hero->subtitleLabel()->setTranslate(false);
    m_column->addWidget(hero);
    // A separate container lets refresh() clear its own content without touching the hero above or
    // the sections below.
    m_slot = new QWidget;
    auto *slot = new QVBoxLayout(m_slot);
    slot->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_slot);
    const QList<PolicySection> sections =
        PrivacyPolicy::sections(m_state->english(), m_controller.siteClient().settings().operatorContact);
    // The deletion page keeps to retention, third-party copies and how to ask.
    const qsizetype first = deleting ? 7 : 0;
    // Both bounds are inclusive and zero-based, so the deletion page shows the eighth to tenth
    // sections. These numbers depend on the order in PrivacyPolicy::sections(); inserting a
    // section before them shifts what the deletion page shows.
    const qsizetype last = deleting ? 9 : sections.size() - 1;
    // The second condition guards the fixed bounds: with eight sections, the deletion page would
    // show index 7 and stop. An empty list gives a last index of -1 and no cards.
    for (qsizetype index = first; index <= last && index < sections.size(); ++index) {
        QList<QWidget *> parts{pageText(sections[index].title, Tone::Ink, 19, QFont::DemiBold)};
        for (const QString &text : sections[index].paragraphs)
            parts << policyParagraph(text);
        auto *card = new core::SiteCard(vstack(parts, 10), 22);
        card->setObjectName(QStringLiteral("privacy-section"));
        // The column has no spacing of its own, so this wrapper supplies the gap of 18 above each
        // card, outside the card's border.
        auto *spaced = vstack({card}, 0);
        spaced->setContentsMargins(0, 18, 0, 0);
        m_column->addWidget(spaced);
    }
    // Takes up spare height, so a short page stays at the top instead of spreading its cards.
    m_column->addStretch(1);
    // The new slot is empty, so the present state has to be drawn into it at once; after a
    // language change no signal from the state need follow.
    refresh();
}

void PrivacyPage::refresh()
{
    // The changed signal is connected before the first build() creates the slot.
    if (!m_slot)
        return;
    site_shell::clearLayout(m_slot->layout());
    // On the deletion page the card shows the error itself, so the separate paragraph is for the
    // policy page.
    if (m_state->deleting()) {
        m_slot->layout()->addWidget(requestCard());
    } else if (!m_state->error().isEmpty()) {
        auto *error = policyParagraph(m_state->error());
        error->setObjectName(QStringLiteral("privacy-error"));
        m_slot->layout()->addWidget(error);
    }
}

// Builds the card afresh from the state's present values, from top to bottom: progress and error,
// the filed request, the form for a new one, the account actions and the mail route. Enabled flags
// are set once here and stay right because each changed signal replaces the card.
QWidget *PrivacyPage::requestCard()
{
    const PrivacyState &state = *m_state;
    QList<QWidget *> parts;
    parts << pageText(core::siteMessage(m_language, QStringLiteral("privacy.requestHeading")), Tone::Ink, 19, QFont::DemiBold)
          << pageText(core::siteMessage(m_language, QStringLiteral("privacy.requestLine")),
                        Tone::Muted);
    // Loading shows the progress line too, but the buttons below are disabled by busy() alone.
    if (state.busy() || state.loading())
        parts << progressLine(QStringLiteral("deletion-progress"));
    if (!state.error().isEmpty()) {
        auto *error = pageText(state.error(), Tone::Error);
        error->setObjectName(QStringLiteral("deletion-error"));
        parts << error;
    }
    // Empty data means there is no request to describe, so the status, reference and due date are
    // left out.
    if (!state.data().empty()) {
        const core::Json &record = state.data();
        auto *status = pageText(PrivacyState::statusLabel(state.status(), state.english()), Tone::Ink, 16, QFont::Bold);
        status->setObjectName(QStringLiteral("deletion-status"));
        parts << status;
        auto *reference = pageText(core::siteMessage(m_language, QStringLiteral("privacy.reference")) + QStringLiteral(": ")
                                       + site_shell::textOf(record, "id"),
                                     Tone::Ink, 14, QFont::Normal, true);
        reference->setObjectName(QStringLiteral("deletion-reference"));
        parts << reference;
        // Keeps the part before the "T" of a timestamp: "2030-05-01T08:00:00Z" shows as
        // "2030-05-01", and a value without a "T" is shown whole.
        parts << pageText(core::siteMessage(m_language, QStringLiteral("privacy.dueDate")) + QStringLiteral(": ")
                            + site_shell::textOf(record, "due_at").section(u'T', 0, 0));
        const QString resolution = site_shell::textOf(record, "resolution");
        // The resolution line appears once the record carries a text for it.
        if (!resolution.isEmpty()) {
            auto *shown = pageText(resolution, Tone::Ink, 14, QFont::Normal, true);
            shown->setObjectName(QStringLiteral("deletion-resolution"));
            parts << shown;
        }
        parts << pageText(core::siteMessage(m_language, QStringLiteral("privacy.keepReference")),
                            Tone::Muted, 13);
    }
    if (state.canRequest()) {
        QWidget *row = checkRow(core::siteMessage(m_language, QStringLiteral("privacy.confirm")),
                                QStringLiteral("deletion-confirm"));
        // The result is used without a check, so checkRow() must keep returning a row that
        // contains a QCheckBox.
        auto *box = row->findChild<QCheckBox *>();
        // Restored before the signal is connected, so redrawing the card does not call
        // setConfirmed() as if the reader had clicked. The tick itself lives in the state and
        // survives the card's replacement.
        box->setChecked(state.confirmed());
        box->setEnabled(!state.busy());
        connect(box, &QCheckBox::toggled, this, [this](bool on) { m_state->setConfirmed(on); });
        QPushButton *submit = site_shell::siteButton(core::siteMessage(m_language, QStringLiteral("privacy.submit")),
                                                     site_shell::SiteButtonKind::Filled, QStringLiteral("deletion-submit"),
                                                     nullptr, false);
        // Needs the tick and no running request. The tick reaches this button through the state,
        // whose changed signal redraws the card.
        submit->setEnabled(state.confirmed() && !state.busy());
        // The click handler cannot wait for the coroutine, so it is run detached and a failure
        // that escapes it is logged.
        connect(submit, &QPushButton::clicked, this, [this] { core::runDetached(m_state->submit(), core::logDroppedFailure(lcSitePages(), "filing the deletion request failed")); });
        parts << row << buttonRow({submit});
    }
    QList<QWidget *> actions;
    // Reading or withdrawing a request is offered to a signed-in reader; others get the sign-in
    // button in the same row.
    if (state.signedIn()) {
        QPushButton *refresh = site_shell::siteButton(core::siteMessage(m_language, QStringLiteral("privacy.refresh")),
                                                      site_shell::SiteButtonKind::Outlined,
                                                      QStringLiteral("deletion-refresh"), nullptr, false);
        refresh->setEnabled(!state.busy());
        connect(refresh, &QPushButton::clicked, this, [this] { core::runDetached(m_state->load(), core::logDroppedFailure(lcSitePages(), "reading the deletion request failed")); });
        actions << refresh;
        // Withdrawal is offered just while the request is pending; with any other status the
        // refresh button stands alone.
        if (state.status() == u"pending") {
            QPushButton *cancel = site_shell::siteButton(core::siteMessage(m_language, QStringLiteral("privacy.cancel")),
                                                         site_shell::SiteButtonKind::Outlined,
                                                         QStringLiteral("deletion-cancel"), nullptr, false);
            cancel->setEnabled(!state.busy());
            connect(cancel, &QPushButton::clicked, this, [this] { core::runDetached(m_state->cancel(), core::logDroppedFailure(lcSitePages(), "withdrawing the request failed")); });
            actions << cancel;
        }
    } else {
        QPushButton *signIn = site_shell::siteButton(core::siteMessage(m_language, QStringLiteral("privacy.signIn")),
                                                     site_shell::SiteButtonKind::Filled,
                                                     QStringLiteral("deletion-sign-in"), nullptr, false);
        // The redirect parameter names this page, so that signing in can lead back to the request.
        connect(signIn, &QPushButton::clicked, this, [this] { navigate(QStringLiteral("/login?redirect=/delete-account")); });
        actions << signIn;
    }
    parts << buttonRow(actions);
    // Read from the site settings at each redraw and captured by value below, so the mail goes to
    // the address the card shows. This part does not depend on signing in, which leaves a way to
    // ask for readers who cannot.
    const QString contact = m_controller.siteClient().settings().operatorContact;
    auto *address = pageText(contact, Tone::Accent, 15, QFont::DemiBold, true);
    address->setObjectName(QStringLiteral("deletion-contact"));
    QPushButton *mail = site_shell::siteIconButton(core::siteMessage(m_language, QStringLiteral("privacy.email")), QStringLiteral("mail"),
                                                   site_shell::SiteButtonKind::Outlined, QStringLiteral("deletion-email"),
                                                   nullptr, false, false);
    connect(mail, &QPushButton::clicked, this, [this, contact] { core::runDetached(m_state->email(contact), core::logDroppedFailure(lcSitePages(), "opening the mail failed")); });
    parts << pageText(core::siteMessage(m_language, QStringLiteral("privacy.cannotSignIn")), Tone::Ink, 16, QFont::DemiBold)
          << pageText(core::siteMessage(m_language, QStringLiteral("privacy.emailLine")),
                        Tone::Muted)
          << address << buttonRow({mail});
    auto *card = new core::SiteCard(vstack(parts, 12), 22);
    card->setObjectName(QStringLiteral("deletion-card"));
    return card;
}

} // namespace site_pages

#include "moc_privacy_page.cpp"
