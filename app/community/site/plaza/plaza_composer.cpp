/*
 * Shows a message box with two faces in one stack: a prompt to sign in, and an editor with insert
 * chips, counter and send button. The owner pushes state in through setSignedIn, setIdentity,
 * setBusy and setText and hears back through signals; nothing is posted or stored here. Changes of
 * the text or the busy state end in refresh, which derives the counter and the enabled states
 * anew. Wording and colours are applied separately, by retranslate and restyle, so both can run
 * again when the language or theme changes.
 */
#include "community/site/plaza/plaza_composer.h"

#include "community/site/plaza/plaza_measured_label.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "site_shell/site_avatar.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_composer_field.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_theme_follower.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>

namespace community {

namespace {

// Composer width from which the guest card is laid out as a row: 500 gives a row, 499 a column.
constexpr int kWideGuestWidth = 500;

site_shell::SiteComposerFieldOptions fieldOptions()
{
    site_shell::SiteComposerFieldOptions options;
    options.enterSends = false;
    options.minLines = 3;
    options.maxLines = 6;
    // The same limit as in canSubmit and insert, so the field, the button and the chips agree.
    options.maxCharacters = PlazaComposer::kMaxLength;
    return options;
}

} // namespace

PlazaComposer::PlazaComposer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("plaza-composer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    // The order of these two fixes the stack's pages: setSignedIn picks 0 for the guest card and 1
    // for the editor.
    m_stack->addWidget(new core::SiteCard(buildSignedOut(), 22));
    m_stack->addWidget(new core::SiteCard(buildSignedIn(), 22));
    layout->addWidget(m_stack);
    // Both reach into the widgets, m_chips[3] and m_chips[4] among them, so they may run only
    // after both cards are built.
    retranslate();
    restyle();
    new site_shell::SiteLanguageFollower(this, [this] { retranslate(); });
    new site_shell::SiteThemeFollower(this, [this] { restyle(); });
}

QWidget *PlazaComposer::buildSignedOut()
{
    // Made inside the composer, so that the buttons below are made where they stay: moving a
    // button re-reads its style sheet.
    auto *box = new QWidget(this);
    m_guestRow = box;
    auto *row = new QBoxLayout(QBoxLayout::LeftToRight, box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto *icon = new site_shell::SiteIcon(QStringLiteral("message"), 26);
    icon->setColor(core::SitePalette::of(this).accent());
    // restyle casts this back to SiteIcon, so no other kind of widget may be put here.
    m_guestIcon = icon;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_guestTitle = new PlazaMeasuredLabel(QString(), site_shell::SiteLabel::Tone::Ink, 17, QFont::DemiBold);
    m_guestText = new PlazaMeasuredLabel(QString(), site_shell::SiteLabel::Tone::Muted, 14);
    texts->addWidget(m_guestTitle);
    texts->addWidget(m_guestText);
    m_loginButton = site_shell::siteButton(QString(), site_shell::SiteButtonKind::Filled,
                                           QStringLiteral("plaza-composer-login"), box, false);
    connect(m_loginButton, &QPushButton::clicked, this, &PlazaComposer::loginRequested);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(m_loginButton, 0, Qt::AlignVCenter);
    return box;
}

QWidget *PlazaComposer::buildSignedIn()
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    m_avatar = new site_shell::SiteAvatar(40);
    head->addWidget(m_avatar, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new PlazaMeasuredLabel(QString(), site_shell::SiteLabel::Tone::Ink, 16, QFont::DemiBold);
    m_subtitle = new PlazaMeasuredLabel(QString(), site_shell::SiteLabel::Tone::Muted, 13);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    head->addLayout(titles, 1);
    column->addLayout(head);

    auto *meta = new QHBoxLayout;
    m_label = site_shell::givenLabel(QString(), site_shell::SiteLabel::Tone::Muted, 13);
    m_label->setWordWrap(false);
    m_counter = site_shell::givenLabel(QString(), site_shell::SiteLabel::Tone::Muted, 13);
    m_counter->setObjectName(QStringLiteral("plaza-composer-counter"));
    m_counter->setWordWrap(false);
    meta->addWidget(m_label);
    meta->addStretch(1);
    meta->addWidget(m_counter);
    column->addLayout(meta);

    m_field = new site_shell::SiteComposerField(fieldOptions());
    m_field->setObjectName(QStringLiteral("plaza-composer-input"));
    // refresh runs for every change, textEdited only for those not made by setText. Text put in by
    // a chip is reported like typing.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        refresh();
        if (!m_setting)
            emit textEdited(m_field->toPlainText());
    });
    connect(m_field, &QPlainTextEdit::selectionChanged, this, &PlazaComposer::refresh);
    // canSubmit is false while an input method is composing, so the button must follow that state
    // as well.
    connect(m_field, &site_shell::SiteComposerField::composingChanged, this, &PlazaComposer::refresh);
    connect(m_field, &site_shell::SiteComposerField::sendRequested, this, &PlazaComposer::trySubmit);
    column->addWidget(m_field);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // restyle gives icons to entries 3 (topic) and 4 (mention) by position; a new chip in front of
    // them would shift these.
    const QList<std::pair<QString, QString>> names = {
        {QStringLiteral("plaza.greeting"), QStringLiteral("plaza-insert-greeting")},
        {QStringLiteral("plaza.feedback"), QStringLiteral("plaza-insert-feedback")},
        {QStringLiteral("plaza.idea"), QStringLiteral("plaza-insert-idea")},
        {QStringLiteral("plaza.topic"), QStringLiteral("plaza-insert-topic")},
        {QStringLiteral("plaza.mention"), QStringLiteral("plaza-insert-mention")},
    };
    for (const auto &item : names) {
        const QString &key = item.first;
        const QString &name = item.second;
        QPushButton *chip = site_shell::siteButton(QString(), site_shell::SiteButtonKind::Outlined, name, box, false);
        // Focus by click only keeps the chips out of the Tab order; insert then hands the focus
        // back to the field.
        chip->setFocusPolicy(Qt::ClickFocus);
        m_chips.append({chip, key});
        chips->addWidget(chip);
        connect(chip, &QPushButton::clicked, this, [this, key] {
            const QString word = core::siteTr(this, key);
            // The topic word is left selected between its two "#", ready to be typed over; "@"
            // goes in at the cursor; the other chips put a tag at the very start of the text.
            if (key == u"plaza.topic")
                insert(u'#' + word + u'#', false, int(word.size()), 1);
            else if (key == u"plaza.mention")
                insert(QStringLiteral("@"));
            else
                insert(u'【' + word + QStringLiteral("】 "), true);
        });
    }
    chips->addStretch(1);
    column->addLayout(chips);

    auto *foot = new QHBoxLayout;
    m_hint = new PlazaMeasuredLabel(QString(), site_shell::SiteLabel::Tone::Muted, 12);
    m_submit = site_shell::siteButton(QString(), site_shell::SiteButtonKind::Filled, QStringLiteral("plaza-submit"), box, false);
    connect(m_submit, &QPushButton::clicked, this, &PlazaComposer::trySubmit);
    foot->addWidget(m_hint, 1);
    foot->addWidget(m_submit, 0, Qt::AlignRight);
    column->addLayout(foot);
    return box;
}

void PlazaComposer::retranslate()
{
    m_guestTitle->setSourceText(core::siteTr(this, QStringLiteral("plaza.guestTitle")));
    m_guestText->setSourceText(core::siteTr(this, QStringLiteral("plaza.guestText")));
    m_loginButton->setText(core::siteTranslate(this, QStringLiteral("去登录")));
    m_title->setSourceText(core::siteTr(this, QStringLiteral("plaza.composerTitle")));
    m_label->setSourceText(core::siteTranslate(this, QStringLiteral("发布留言")));
    m_field->setPlaceholderText(core::siteTranslate(this, QStringLiteral("写下你的留言…")));
    for (const auto &[chip, key] : m_chips)
        chip->setText(core::siteTr(this, key));
    m_hint->setSourceText(core::siteTr(this, QStringLiteral("plaza.composerHint")));
    // Runs again because the subtitle contains translated text; the empty site address makes
    // setIdentity keep the one it has.
    setIdentity(m_displayName, m_avatar->url(), QString());
    refresh();
}

void PlazaComposer::restyle()
{
    const core::SitePalette palette = core::SitePalette::of(this);
    site_shell::restyleSiteButtons(this);
    m_chips[3].first->setIcon(site_shell::siteIconFor(this, QStringLiteral("tag"), 14, palette.ink()));
    m_chips[4].first->setIcon(site_shell::siteIconFor(this, QStringLiteral("atSign"), 14, palette.ink()));
    m_submit->setIcon(site_shell::siteIconFor(this, QStringLiteral("send"), 16, Qt::white));
    static_cast<site_shell::SiteIcon *>(m_guestIcon)->setColor(palette.accent());
}

void PlazaComposer::setIdentity(const QString &displayName, const QString &avatar, const QString &siteUrl)
{
    m_displayName = displayName;
    // Without a name the avatar is hidden and the subtitle is the bare intro; with "Ann" it reads
    // "Ann · " and the intro.
    m_avatar->setVisible(!displayName.isEmpty());
    m_avatar->setName(displayName);
    if (!siteUrl.isEmpty())
        m_avatar->setSiteUrl(siteUrl);
    m_avatar->setUrl(avatar);
    const QString intro = core::siteTr(this, QStringLiteral("plaza.composerIntro"));
    m_subtitle->setSourceText(displayName.isEmpty() ? intro : displayName + QStringLiteral(" · ") + intro);
}

void PlazaComposer::setSignedIn(bool signedIn)
{
    // Kept beside the stack's page because trySubmit asks for it; canSubmit does not look at it.
    m_signedIn = signedIn;
    m_stack->setCurrentIndex(signedIn ? 1 : 0);
}

void PlazaComposer::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    refresh();
}

void PlazaComposer::setText(const QString &text)
{
    // An equal text is left alone, so the cursor stays put when the owner hands back what
    // textEdited just reported.
    if (text == m_field->toPlainText())
        return;
    // replaceText raises textChanged before it returns; the flag keeps that from being sent out as
    // a user's edit.
    m_setting = true;
    m_field->replaceText(text);
    m_setting = false;
    refresh();
}

QString PlazaComposer::text() const
{
    return m_field->toPlainText();
}

// The limit is counted on the untrimmed text in UTF-16 units: spaces at the ends count, and an
// emoji beyond the basic plane counts as two.
bool PlazaComposer::canSubmit() const
{
    const QString current = m_field->toPlainText();
    return !m_busy && !current.trimmed().isEmpty() && current.size() <= kMaxLength && !m_field->isComposing();
}

void PlazaComposer::insert(const QString &text, bool prefix, int select, int suffix)
{
    if (m_busy)
        return;
    const QString current = m_field->toPlainText();
    const QTextCursor cursor = m_field->textCursor();
    // A prefix goes in at 0 and replaces nothing; otherwise the selection is replaced. With
    // "world" selected in "hello world", start is 6 and end 11, and "@" gives "hello @".
    const int start = prefix ? 0 : cursor.selectionStart();
    const int end = prefix ? 0 : cursor.selectionEnd();
    const QString next = current.left(start) + text + current.mid(end);
    // Text that would pass the limit is refused whole, never cut.
    if (next.size() > kMaxLength)
        return;
    // For "#topic#" at 0 the size is 7 and the suffix 1, so the end is 6; with select 5 the
    // selection runs from 1 to 6, the word without its signs. With both 0 the cursor ends up
    // behind the inserted text.
    const int selectionEnd = start + int(text.size()) - suffix;
    m_field->replaceText(next, selectionEnd - select, selectionEnd);
    m_field->setFocus();
}

// Called from textChanged, so it must not change the text itself, or it would set itself off
// again.
void PlazaComposer::refresh()
{
    const int length = int(m_field->toPlainText().size());
    m_counter->setSourceText(QString::number(length) + QStringLiteral(" / ") + QString::number(kMaxLength));
    m_field->setReadOnly(m_busy);
    for (const auto &[chip, key] : m_chips)
        chip->setEnabled(!m_busy);
    m_submit->setText(core::siteTranslate(this, m_busy ? QStringLiteral("提交中…") : QStringLiteral("发布")));
    m_submit->setEnabled(canSubmit());
}

// The button, the field's send request and the key chord all end here. The chord does not depend
// on the button being enabled, so the conditions are checked again.
void PlazaComposer::trySubmit()
{
    if (m_signedIn && canSubmit())
        emit submitRequested();
}

void PlazaComposer::keyPressEvent(QKeyEvent *event)
{
    // Keys the chips and labels do not take come here: the send chord works anywhere in the box.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that bit is masked out. The rest must
    // match exactly: Ctrl+Enter sends, Ctrl+Shift+Enter goes on to the base class.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && (mods == Qt::ControlModifier || mods == Qt::MetaModifier)) {
        event->accept();
        trySubmit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlazaComposer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSignedOut();
}

void PlazaComposer::placeSignedOut()
{
    auto *row = static_cast<QBoxLayout *>(m_guestRow->layout());
    // Measured on the composer itself, not on the card inside it. Below the limit the icon is
    // hidden and the button moves under the texts, to the left.
    const bool wide = width() >= kWideGuestWidth;
    row->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_guestIcon->setVisible(wide);
    row->setAlignment(m_loginButton, wide ? Qt::AlignVCenter : Qt::AlignLeft);
}

} // namespace community

#include "moc_plaza_composer.cpp"
