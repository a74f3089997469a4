/*
 * Shows the closed-test application: a hero, jump buttons, the application section and the guide,
 * testing, questions and data sections. PlayApplyState owns the entered values and the site's
 * answers, and the widgets report edits to it. build() makes the whole page for one language, and
 * refresh() then exchanges only the content of the application slot: receipt, form or closed note.
 * The form widget is kept across refreshes and moved in and out of the slot, so it may be without
 * a parent and the page has to delete it itself. Jumps look up their target in m_sections by name.
 */
#include "site_pages/play_apply_page.h"

#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/session.h"
#include "core/site/site_client.h"
#include "services/url_launcher.h"
#include "site_pages/page_blocks.h"
#include "site_pages/page_parts.h"
#include "site_pages/play_apply_state.h"
#include "site_pages/site_pages_logging.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace site_pages {

namespace {

using Tone = site_shell::SiteLabel::Tone;

// The share of the viewport height left above a section after a jump: about 96 pixels in a
// viewport 800 high.
constexpr qreal kPlayJumpAlignment = 0.12;

// One expandable question: the question as a toggle, the answer below it while open.
QWidget *playFaqRow(const QString &question, const QString &answer)
{
    auto *toggle = new QToolButton;
    toggle->setObjectName(QStringLiteral("play-faq"));
    toggle->setText(question);
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toggle->setAutoRaise(true);
    toggle->setCursor(Qt::PointingHandCursor);
    QFont font = toggle->font();
    font.setWeight(QFont::DemiBold);
    toggle->setFont(font);
    auto *shown = pageText(answer, Tone::Muted);
    shown->setObjectName(QStringLiteral("play-faq-answer"));
    // Hidden at the start to match the unchecked toggle, since toggled fires only on a change.
    shown->hide();
    QObject::connect(toggle, &QToolButton::toggled, shown, &QWidget::setVisible);
    return vstack({toggle, shown}, 6);
}

// The list under key, empty when it is not one.
core::Json copyList(const core::Json &copy, const char *key)
{
    const core::Json &list = core::jsonMember(copy, key);
    // Callers can loop over the result without a check, because a missing or wrongly typed entry
    // gives an empty array.
    return list.is_array() ? list : core::Json::array();
}

// A section of copy texts, which the site catalogue does not hold.
site_shell::NativeSiteSection *copySection(const QString &title, const QString &subtitle, QWidget *child)
{
    auto *section = new site_shell::NativeSiteSection(title, subtitle, child);
    section->titleLabel()->setTranslate(false);
    // A section may come without a subtitle label, so the pointer is tested before use.
    if (section->subtitleLabel())
        section->subtitleLabel()->setTranslate(false);
    return section;
}

} // namespace

PlayApplyPage::PlayApplyPage(core::AppContext &context, core::Session &controller,
                             std::function<void(const QString &)> onNavigate, QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller), m_onNavigate(std::move(onNavigate))
{
    setObjectName(QStringLiteral("play-apply-page"));
    m_state = new PlayApplyState(m_controller, this);
    m_body = new QWidget;
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(0);
    site_shell::NativeSiteShellConfig frame;
    frame.title = QStringLiteral("封闭测试报名");
    frame.onNavigate = m_onNavigate;
    frame.maxWidth = 1280;
    m_shell = new site_shell::NativeSiteShell(m_context, frame, m_body, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    connect(m_state, &PlayApplyState::changed, this, &PlayApplyPage::refresh);
    // Clearing the fields does not write back to the state, because the form listens to
    // textEdited, which only the user's typing emits.
    connect(m_state, &PlayApplyState::fieldsReplaced, this, [this] {
        // The state outlives the form and can signal before one has been built, so each field is
        // tested.
        for (QLineEdit *field : {m_email, m_device, m_version}) {
            if (field)
                field->clear();
        }
    });
    // After the receipt replaced the form, so the jump measures the new section.
    connect(m_state, &PlayApplyState::accepted, this, [this] {
        // A zero timer fires once control is back in the event loop. Passing this as its context
        // drops the jump if the page is destroyed before then.
        QTimer::singleShot(0, this, [this] { jump(QStringLiteral("apply")); });
    });
    new site_shell::SiteLanguageFollower(this, [this] {
        // Rebuilding replaces all the widgets, so it is done only when the language differs from
        // the one the page was built in.
        if (core::siteLanguageOf(this) != m_language)
            build();
    });
    // Started after the connections above, so that no signal from the state is missed.
    m_state->start();
    build();
}

PlayApplyPage::~PlayApplyPage()
{
    // The state is a child and outlives this body, so its signals are cut off before the form and
    // the members go away.
    disconnect(m_state, nullptr, this, nullptr);
    // After a refresh that shows the receipt or the closed note the form has no parent, so nothing
    // else would delete it. If it does have one, deleting it here also takes it out of that
    // parent.
    delete m_form;
}

QString PlayApplyPage::t(const char *key) const
{
    return site_shell::textOf(m_copy, key);
}

void PlayApplyPage::navigate(const QString &path) const
{
    if (m_onNavigate)
        m_onNavigate(path);
}

void PlayApplyPage::feedback()
{
    const std::shared_ptr<platform::UrlLauncher> launcher = m_context.services.urlLauncher;
    // Without a launcher the click does nothing.
    if (!launcher)
        return;
    // Whether a mail application answered is not ours to report: the address is on the page.
    core::runDetached(
        [](std::shared_ptr<platform::UrlLauncher> opener, QString address, QString subject) -> QCoro::Task<void> {
            // The opener and the texts are parameters, not captures: parameters live in the
            // coroutine's frame, while the lambda object is a temporary that is gone once the call
            // expression ends. The shared pointer also keeps the launcher alive until the mail
            // call returns.
            co_await opener->openMail(std::move(address), std::move(subject));
        }(launcher, site_shell::textOf(m_state->policy(), "contact"), t("eyebrow")),
        core::logDroppedFailure(lcSitePages(), "opening the feedback mail failed"));
}

QPushButton *PlayApplyPage::button(const QString &text, int kind, const QString &name, std::function<void()> action)
{
    QPushButton *shown = site_shell::siteButton(text, site_shell::SiteButtonKind(kind), name, nullptr, false);
    connect(shown, &QPushButton::clicked, this, std::move(action));
    return shown;
}

void PlayApplyPage::jump(const QString &section)
{
    // An unknown name gives a null widget, which scrollIntoView ignores, so a jump made before the
    // sections exist has no effect.
    scrollIntoView(m_shell, m_sections.value(section), kPlayJumpAlignment);
}

void PlayApplyPage::build()
{
    // The language is remembered first, as the follower compares against it to decide whether a
    // rebuild is needed.
    m_language = core::siteLanguageOf(this);
    m_copy = m_state->copy(m_language);
    if (m_form)
        m_form->setParent(nullptr);
    // The form is deleted separately because it may be outside the column at this moment.
    // Detaching it first keeps clearLayout below from meeting it a second time.
    delete m_form;
    site_shell::clearLayout(m_column);
    // These pointers lead to widgets that have just been cleared, so they must not remain for
    // jump() to find.
    m_sections.clear();
    // All the headings and buttons below take their text from m_copy, so without words only the
    // spinner is made.
    if (m_state->words().empty() || m_copy.empty()) {
        auto *spinner = progressLine(QStringLiteral("play-words-loading"));
        spinner->setFixedWidth(48);
        m_column->addWidget(spinner, 0, Qt::AlignHCenter);
        m_column->addStretch(1);
        return;
    }
    auto *hero = new site_shell::SitePageHero(t("title"), t("eyebrow"), t("intro"));
    for (site_shell::SiteLabel *label : {hero->titleLabel(), hero->eyebrowLabel(), hero->subtitleLabel()})
        label->setTranslate(false);
    m_column->addWidget(hero);
    QList<QWidget *> chips;
    for (const char *key : {"android", "days", "honest"}) {
        auto *chip = new core::SiteCard(pageText(t(key), Tone::Accent, 13, QFont::DemiBold), 10);
        chip->setObjectName(QStringLiteral("play-chip"));
        chips << chip;
    }
    auto *chipRow = buttonRow(chips, 6);
    chipRow->setContentsMargins(0, 0, 0, 14);
    m_column->addWidget(chipRow);
    QList<QWidget *> jumps;
    // Each key serves twice, as the copy text of the button and as the name in m_sections, so the
    // two sets of names have to agree. The data section has no button here; the link in the form
    // leads to it.
    for (const char *key : {"apply", "guide", "testing", "faq"}) {
        const QString section = QString::fromLatin1(key);
        jumps << button(t(key), int(site_shell::SiteButtonKind::Outlined), QStringLiteral("play-jump-") + section,
                        [this, section] { jump(section); });
    }
    auto *jumpRow = buttonRow(jumps, 8);
    jumpRow->setContentsMargins(0, 0, 0, 18);
    m_column->addWidget(jumpRow);
    m_form = buildForm();
    // The slot stays in the column while refresh() exchanges the section inside it. That keeps
    // both the position on the page and the "apply" jump target valid.
    m_applySlot = new QWidget;
    auto *slot = new QVBoxLayout(m_applySlot);
    slot->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_applySlot);
    m_sections.insert(QStringLiteral("apply"), m_applySlot);
    const std::pair<const char *, QWidget *> sections[] = {
        {"guide", guideSection()}, {"testing", testingSection()}, {"faq", faqSection()}, {"dataUse", dataSection()}};
    // The same name finds the section for jumps and, after "play-section-", forms its object name.
    for (const auto &[name, section] : sections) {
        section->setObjectName(QStringLiteral("play-section-") + QString::fromLatin1(name));
        m_sections.insert(QString::fromLatin1(name), section);
        m_column->addWidget(section);
    }
    m_column->addStretch(1);
    // Comes last because it fills the slot and decides whether the join button is shown, and that
    // button is made by guideSection() above.
    refresh();
}

QWidget *PlayApplyPage::buildForm()
{
    const auto field = [this](const char *labelKey, int maxLength, const QString &name, const QString &text) {
        auto *edit = new QLineEdit(text);
        edit->setObjectName(name);
        edit->setMaxLength(maxLength);
        edit->setPlaceholderText(t(labelKey));
        edit->setAccessibleName(t(labelKey));
        return edit;
    };
    // The field starts with the state's text, so what the user typed survives a rebuild in another
    // language.
    m_email = field("email", PlayApplyState::kEmailMaxLength, QStringLiteral("play-email"), m_state->email());
    // Replaces the placeholder set by the helper with a sample address; the accessible name
    // remains the translated label.
    m_email->setPlaceholderText(QStringLiteral("name@gmail.com"));
    // An address: no capitals, corrections or suggestions from the input method.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_device = field("device", PlayApplyState::kDeviceMaxLength, QStringLiteral("play-device"), m_state->device());
    m_version = field("version", PlayApplyState::kVersionMaxLength, QStringLiteral("play-version"), m_state->version());
    // textEdited, not textChanged: programmatic changes such as clear() must not be reported as
    // the user's input.
    connect(m_email, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setEmail(text); });
    connect(m_device, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setDevice(text); });
    connect(m_version, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setVersion(text); });
    m_emailHelp = pageText(t("emailHelp"), Tone::Muted, 12);
    m_emailHelp->setObjectName(QStringLiteral("play-email-help"));
    QWidget *eligible = checkRow(t("eligible"), QStringLiteral("play-eligible"));
    // checkRow returns only the row, so its single check box is looked up as a child.
    m_eligible = eligible->findChild<QCheckBox *>();
    const QString consentText = QStringList{t("consent"), t("dataUse"), t("and"), t("privacy"), t("dot")}.join(u' ');
    QWidget *consent = checkRow(consentText, QStringLiteral("play-consent"));
    m_consent = consent->findChild<QCheckBox *>();
    connect(m_eligible, &QCheckBox::toggled, this, [this](bool on) { m_state->setEligible(on); });
    connect(m_consent, &QCheckBox::toggled, this, [this](bool on) { m_state->setConsent(on); });
    // The consent sentence is one plain label without links, and a click on it toggles the box, so
    // the two texts it names are opened by buttons of their own.
    QWidget *links = buttonRow({button(t("dataUse"), int(site_shell::SiteButtonKind::Text), QStringLiteral("play-data-use"),
                                       [this] { jump(QStringLiteral("dataUse")); }),
                                button(t("privacy"), int(site_shell::SiteButtonKind::Text), QStringLiteral("play-privacy"),
                                       [this] { navigate(QStringLiteral("/privacy")); })},
                               4);
    // refresh() enables this button only while the state's canSubmit() holds. Failures that escape
    // submit() are logged.
    m_submit = button(t("submit"), int(site_shell::SiteButtonKind::Filled), QStringLiteral("play-submit"), [this] {
        core::runDetached(m_state->submit(), core::logDroppedFailure(lcSitePages(), "submitting the application failed"));
    });
    auto *notice = pageText(t("noSecrets"), Tone::Muted, 12);
    return vstack({m_email, m_emailHelp, m_device, m_version, eligible, consent, links, buttonRow({m_submit}), notice}, 10);
}

void PlayApplyPage::refresh()
{
    // The state can signal before build() has made the form and its slot; there is nothing to
    // update then.
    if (!m_applySlot || !m_form)
        return;
    const PlayApplyState &state = *m_state;
    // The form is taken out before the slot is cleared, otherwise it would be removed together
    // with the old section and the entered text lost from view.
    m_form->setParent(nullptr);
    site_shell::clearLayout(m_applySlot->layout());
    QList<QWidget *> parts;
    QString title = t("formTitle");
    QString subtitle;
    // The order matters: a finished application shows its receipt even when registration is still
    // open. The closed note needs loaded data, so before the first answer the section has only its
    // title and whatever progress or error there is.
    if (state.submitted()) {
        title = t("receiptTitle");
        subtitle = t("receipt");
        // Trimmed, so that spaces typed around the address do not appear in the receipt, and
        // selectable for copying.
        auto *address = pageText(state.email().trimmed(), Tone::Ink, 18, QFont::DemiBold, true);
        address->setObjectName(QStringLiteral("play-receipt-email"));
        parts << address << pageText(t("receiptInfo")) << pageText(t("receiptWait"), Tone::Muted)
              << buttonRow({button(t("receiptNext"), int(site_shell::SiteButtonKind::Filled), QStringLiteral("play-receipt-next"),
                                   [this] { jump(QStringLiteral("guide")); })});
    } else if (state.registrationOpen()) {
        subtitle = t("formIntro");
        for (QWidget *input : {static_cast<QWidget *>(m_email), static_cast<QWidget *>(m_device),
                               static_cast<QWidget *>(m_version)})
            input->setEnabled(!state.busy());
        m_eligible->setEnabled(!state.busy());
        m_consent->setEnabled(!state.busy());
        // The boxes are set from the state here. Without the blockers setChecked would emit
        // toggled and call back into the state in the middle of a refresh.
        const QSignalBlocker eligibleBlock(m_eligible);
        const QSignalBlocker consentBlock(m_consent);
        m_eligible->setChecked(state.eligible());
        m_consent->setChecked(state.consent());
        m_submit->setText(state.busy() ? t("submitting") : t("submit"));
        // Busy and incomplete input are both judged by the state, so the rule for sending stays in
        // one place.
        m_submit->setEnabled(state.canSubmit());
        // A refused address is marked by colouring the existing help text, not by adding another
        // line.
        m_emailHelp->setTone(state.emailRefused() ? Tone::Error : Tone::Muted);
        parts << m_form;
    } else if (!state.data().empty()) {
        auto *closed = pageText(t("closed"), Tone::Ink, 15);
        closed->setObjectName(QStringLiteral("play-closed"));
        parts << closed;
    }
    if (state.busy())
        parts << progressLine(QStringLiteral("play-progress"));
    if (!state.error().isEmpty()) {
        auto *error = pageText(state.error(), Tone::Error);
        error->setObjectName(QStringLiteral("play-error"));
        parts << error;
        // Retry loads the standing again, so it is offered only when none has arrived. After a
        // failed submission the data is there, and the form's own button serves for another
        // attempt.
        if (state.data().empty())
            parts << buttonRow({button(t("retry"), int(site_shell::SiteButtonKind::Outlined), QStringLiteral("play-retry"),
                                       [this] { core::runDetached(m_state->load(), core::logDroppedFailure(lcSitePages(), "loading the closed-test standing failed")); })});
    }
    auto *section = copySection(title, subtitle, vstack(parts, 12));
    section->setObjectName(QStringLiteral("play-section-apply"));
    m_applySlot->layout()->addWidget(section);
    // Reparenting hides a widget, so the form must be shown again explicitly. This comes after the
    // section is in the slot, because a visible widget without a parent would open as a window of
    // its own.
    m_form->setVisible(parts.contains(m_form));
    // The whole row is hidden, not just the button, so that no empty line is left in the guide.
    if (m_join)
        m_join->parentWidget()->setVisible(PlayApplyState::joinable(site_shell::textOf(state.data(), "joinUrl"),
                                                                     m_controller.siteClient().settings().playStoreHost));
}

QWidget *PlayApplyPage::guideSection()
{
    QList<QWidget *> parts{pageText(t("internal"))};
    for (const core::Json &step : copyList(m_copy, "steps")) {
        // A step is a list of title and text. One with a single item is skipped, and items after
        // the second are ignored.
        if (step.is_array() && step.size() >= 2)
            parts << vstack({pageText(core::jsonScalarText(step[0]), Tone::Ink, 15, QFont::DemiBold),
                             pageText(core::jsonScalarText(step[1]), Tone::Muted)},
                            4);
    }
    // Shown by refresh once the standing names a join link on the store.
    m_join = button(t("join"), int(site_shell::SiteButtonKind::Filled), QStringLiteral("play-join"),
                    [this] { navigate(site_shell::textOf(m_state->data(), "joinUrl")); });
    parts << buttonRow({m_join});
    // Read once at build time and captured by value, whereas the join button reads its link at the
    // click, because the standing can change after the button was made.
    const QString requirements = site_shell::textOf(m_state->policy(), "requirementsUrl");
    parts << pageText(t("requirements"), Tone::Muted)
          << buttonRow({button(t("official"), int(site_shell::SiteButtonKind::Outlined), QStringLiteral("play-official"),
                               [this, requirements] { navigate(requirements); })});
    return copySection(t("guideTitle"), t("guideIntro"), vstack(parts, 12));
}

QWidget *PlayApplyPage::testingSection()
{
    QList<QWidget *> parts;
    // Pairs of copy keys, a title and its body; the order here is the order on the page.
    const std::pair<const char *, const char *> rows[] = {
        {"character", "characterBody"}, {"memory", "memoryBody"}, {"mobile", "mobileBody"}, {"feedbackTitle", "feedbackBody"}};
    for (const auto &[title, body] : rows)
        parts << vstack({pageText(t(title), Tone::Ink, 15, QFont::DemiBold), pageText(t(body), Tone::Muted)}, 4);
    parts << buttonRow({button(t("feedback"), int(site_shell::SiteButtonKind::Outlined), QStringLiteral("play-feedback"),
                               [this] { feedback(); })});
    return copySection(t("testingTitle"), QString(), vstack(parts, 14));
}

QWidget *PlayApplyPage::faqSection()
{
    QList<QWidget *> parts;
    for (const core::Json &entry : copyList(m_copy, "faqs")) {
        // The same shape as the guide's steps: the question first, then the answer, with shorter
        // entries left out.
        if (entry.is_array() && entry.size() >= 2)
            parts << playFaqRow(core::jsonScalarText(entry[0]), core::jsonScalarText(entry[1]));
    }
    return copySection(t("faqTitle"), QString(), vstack(parts, 6));
}

QWidget *PlayApplyPage::dataSection()
{
    // The address is itself the button's text, so it can be read even if no mail application
    // opens. feedback() reads it from the policy again when clicked.
    const QString contact = site_shell::textOf(m_state->policy(), "contact");
    // Captured by value for the click, as this local is gone by then.
    const QString guide = site_shell::textOf(m_state->policy(), "joiningGuideUrl");
    QList<QWidget *> parts{pageText(t("dataBody")), pageText(t("contact"), Tone::Muted)};
    parts << buttonRow({button(contact, int(site_shell::SiteButtonKind::Outlined), QStringLiteral("play-contact"),
                               [this] { feedback(); }),
                        button(t("privacyFull"), int(site_shell::SiteButtonKind::Text), QStringLiteral("play-privacy-full"),
                               [this] { navigate(QStringLiteral("/privacy")); }),
                        button(t("googleGuide"), int(site_shell::SiteButtonKind::Text), QStringLiteral("play-google-guide"),
                               [this, guide] { navigate(guide); })});
    return copySection(t("dataTitle"), QString(), vstack(parts, 12));
}

} // namespace site_pages

#include "moc_play_apply_page.cpp"
