/*
 * Builds the card of one message from its JSON row: header, content, action bar and, for a
 * top-level message, nested cards of the same class for its replies. The options choose between
 * the plaza's form and the one under an article, and between a full message and a reply. Likes,
 * levels, busy flags and the expanded state are read from the page and the actions while building,
 * so a card shows the state of that moment; afterwards only the date moves, with the width. Clicks
 * go out to the page, to the actions or through replyRequested.
 */
#include "community/site/plaza/plaza_message_card.h"

#include "community/site/plaza/plaza_actions.h"
#include "community/site/plaza/plaza_measured_label.h"
#include "community/site/plaza/plaza_rows.h"
#include "community/site/plaza/plaza_social_text.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_state.h"
#include "core/account.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "core/async.h"
#include "core/uri_components.h"
#include "site_shell/elided_lines.h"
#include "site_shell/native_public_user_levels.h"
#include "site_shell/native_user_level_badge.h"
#include "site_shell/site_avatar.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace community {

namespace {

constexpr int kPreviewLines = 3;
// Under an article the date stands beside the name from this width (points × the text scale).
constexpr int kDateBesideWidth = 450;

} // namespace

QString PlazaMessageCard::previewText(const QString &text, const QFont &font, int width)
{
    // Joined without a separator, so the pieces read as one running text that the label wraps
    // again by itself.
    return site_shell::elidedLines(text, font, width, kPreviewLines).join(QString());
}

// Collects into one string the data a plaza card is built from, so two equal keys mean the same
// card content. Whatever new state the build functions read has to be added here too, or a change
// in it will not show in the key. Theme and language are not part of it.
QString PlazaMessageCard::plazaKey(const SitePageState &page, const PlazaActions &actions, const core::Json &row)
{
    const QString id = site_shell::textOf(row, "id");
    const SitePageFields &fields = page.fields();
    // The number belongs in the key because it can change while the row stays the same. The flags
    // after it decide whether the like and link buttons are enabled, which heart is drawn and how
    // many replies are built.
    QString key = core::jsonDumpText(row) + u'|' + page.siteUrl() + u'|' + QString::number(page.plazaIndex().number(id)) + u'|'
                  + QString::number(actions.messageLiked(row)) + QString::number(fields.writing)
                  + QString::number(fields.sharing) + QString::number(fields.expandedThreads.contains(id)) + u'|'
                  + QString::number(page.levels().level(core::jsonMember(row, "user_id")));
    // Reply cards carry level badges of their own, so a level that changes for a replier alone
    // must change the key as well.
    for (const core::Json &reply : core::jsonMember(row, "replies"))
        key += u',' + QString::number(page.levels().level(core::jsonMember(reply, "user_id")));
    return key;
}

// Enters this card's header and those of its reply cards in the page's map again, under the ids
// that buildHeader stored. An existing card can thus be registered anew without being rebuilt.
void PlazaMessageCard::addAnchors()
{
    m_page.messageKeys.insert(m_id, m_header);
    for (PlazaMessageCard *reply : findChildren<PlazaMessageCard *>())
        reply->m_page.messageKeys.insert(reply->m_id, reply->m_header);
}

PlazaMessageCard::PlazaMessageCard(SitePageState &page, PlazaActions &actions, const core::Json &row, Options options,
                                   QWidget *parent)
    : core::SiteCard(nullptr, options.reply ? 14 : 22, parent), m_page(page), m_actions(actions), m_options(options)
{
    // The build steps below run in display order. buildHeader also sets m_id and m_header, which
    // addAnchors relies on.
    setObjectName(QStringLiteral("site-message-") + site_shell::textOf(row, "id"));
    // Widgets are made where they stay: moving one re-reads and re-applies its style sheet, and
    // a label its colour and language.
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(buildHeader(row, body));
    const QString replyTo = site_shell::textOf(row, "reply_to_author");
    // Names whom a reply answers, by nickname or, when that is empty, by author name. A reply
    // without reply_to_author gets no such line.
    if (options.reply && !replyTo.isEmpty()) {
        const QString nickname = site_shell::textOf(row, "reply_to_nickname");
        column->addWidget(new PlazaMeasuredLabel(QStringLiteral("回复 ") + (nickname.isEmpty() ? replyTo : nickname),
                                                 site_shell::SiteLabel::Tone::Accent, 13, QFont::Normal, body));
    }
    column->addWidget(buildContent(row, body));
    column->addWidget(buildActions(row, body));
    // The reply cards become children of body, which the column already reports as its parent
    // widget because it was constructed on it.
    addReplies(column, row);
    setChild(body);
}

QWidget *PlazaMessageCard::buildHeader(const core::Json &row, QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setObjectName(QStringLiteral("site-message-header"));
    const QString id = site_shell::textOf(row, "id");
    m_id = id;
    m_header = header;
    // Registers the header under the message's id already during construction; nested reply cards
    // do the same through their own constructors.
    m_page.messageKeys.insert(id, header);
    auto *line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    const QString name = core::userDisplayName(row, QStringLiteral("author"));
    auto *avatar = new site_shell::SiteAvatar(m_options.plaza && !m_options.reply ? 40 : 32, header);
    // The row's own avatar comes first and author_avatar is the fallback. If both are empty, the
    // avatar widget gets an empty address along with the name.
    QString picture = site_shell::textOf(row, "avatar");
    if (picture.isEmpty())
        picture = site_shell::textOf(row, "author_avatar");
    avatar->setName(name);
    avatar->setSiteUrl(m_page.siteUrl());
    avatar->setUrl(picture);
    line->addWidget(avatar, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    const QString author = site_shell::textOf(row, "author");
    auto *nameButton = new QPushButton(name, header);
    nameButton->setObjectName(QStringLiteral("site-message-author"));
    nameButton->setFlat(true);
    // Without an author there is no profile to open, so the name stays visible but cannot be
    // clicked.
    nameButton->setEnabled(!author.isEmpty());
    // Polished first, as site buttons are, so that its sheet's rules are worked out once.
    nameButton->ensurePolished();
    nameButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0;"
                                             " font-weight: 600; color: %1; text-align: left; }")
                                  .arg(core::SitePalette::of(this).ink().name()));
    if (!author.isEmpty()) {
        nameButton->setCursor(Qt::PointingHandCursor);
        connect(nameButton, &QPushButton::clicked, this,
                [this, author] { m_page.go(QStringLiteral("/users/") + core::uriComponent(author)); });
    }
    nameRow->addWidget(nameButton);
    const core::Json &userId = core::jsonMember(row, "user_id");
    // A row with a null user_id has no level to look up and gets no badge.
    if (!userId.is_null()) {
        auto *badge = new site_shell::NativeUserLevelBadge(m_page.levels().level(userId), header);
        badge->setCompact(true);
        badge->setShowName(false);
        nameRow->addWidget(badge);
    }
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    const core::Json &created = core::jsonMember(row, "created_at");
    if (m_options.plaza)
        texts->addWidget(new PlazaMeasuredLabel(plazaDate(created), site_shell::SiteLabel::Tone::Muted, 12, QFont::Normal, header));
    line->addLayout(texts, 1);
    // Three cases: a top-level plaza message ends its header with its number, a plaza reply has
    // nothing there, and outside the plaza the date is a separate label that moves with the width.
    if (m_options.plaza && !m_options.reply) {
        auto *number = new PlazaMeasuredLabel(u'#' + QString::number(m_page.plazaIndex().number(id)),
                                              site_shell::SiteLabel::Tone::Muted, 13, QFont::Normal, header);
        number->setObjectName(QStringLiteral("site-message-number"));
        line->addWidget(number, 0, Qt::AlignTop);
    } else if (!m_options.plaza) {
        m_date = new PlazaMeasuredLabel(site_shell::dateText(created), site_shell::SiteLabel::Tone::Muted, 12, QFont::Normal,
                                        header);
        m_date->setObjectName(QStringLiteral("site-message-date"));
        // Both possible homes of the date are kept, since placeDate moves the label between them.
        m_dateBeside = line;
        m_dateBelow = texts;
        // A provisional choice, as the card has not been laid out yet; resizeEvent corrects it
        // once the real width is known.
        placeDate();
    }
    return header;
}

// Puts the date at the right end of the header when the card is wide enough, otherwise under the
// name. Does nothing for plaza cards, which have no m_date.
void PlazaMessageCard::placeDate()
{
    if (!m_date)
        return;
    // The limit grows with the text: at a text scale of 1.2 the date moves beside the name from
    // 540 on.
    const bool beside = width() >= kDateBesideWidth * core::siteTextScale(this);
    QLayout *target = beside ? static_cast<QLayout *>(m_dateBeside) : m_dateBelow;
    // Most resizes do not cross the limit, and stopping here keeps them from touching the layouts.
    if (target->indexOf(m_date) >= 0)
        return;
    // On the first call the label is in neither layout, and removing it has no effect.
    if (QLayout *current = beside ? static_cast<QLayout *>(m_dateBelow) : m_dateBeside)
        current->removeWidget(m_date);
    if (beside)
        m_dateBeside->addWidget(m_date, 0, Qt::AlignTop);
    else
        m_dateBelow->addWidget(m_date, 0, Qt::AlignRight);
}

void PlazaMessageCard::resizeEvent(QResizeEvent *event)
{
    // The base class handles the new size first, then the date is placed for the width the card
    // now has.
    core::SiteCard::resizeEvent(event);
    placeDate();
}

// Picks one of three forms: a shortened preview, the plaza's text with clickable mentions and
// topics, or a plain selectable label elsewhere. The preview is tested first, so a collapsed plaza
// reply has no clickable parts.
QWidget *PlazaMessageCard::buildContent(const core::Json &row, QWidget *parent)
{
    const QString content = site_shell::textOf(row, "content");
    if (m_options.preview) {
        // Created empty because the preview has to be measured with the label's own font.
        auto *label = new PlazaMeasuredLabel(QString(), site_shell::SiteLabel::Tone::Ink, 14, QFont::Normal, parent);
        label->setObjectName(QStringLiteral("site-message-preview"));
        // Shows the message as typed, without reading tags in it as rich text. The label also
        // needs this to use its remembered measurements for a text that looks like markup.
        label->setTextFormat(Qt::PlainText);
        // Cut for a fixed width of 600, not the card's, so the preview need not be worked out
        // again on a resize. The tooltip holds the whole content.
        label->setSourceText(previewText(content, label->font(), 600));
        label->setToolTip(content);
        return label;
    }
    if (m_options.plaza) {
        auto *text = new PlazaSocialText(content, parent);
        text->setObjectName(QStringLiteral("site-message-content"));
        connect(text, &PlazaSocialText::mentionActivated, this,
                [this](const QString &name) { m_page.go(QStringLiteral("/users/") + core::uriComponent(name)); });
        connect(text, &PlazaSocialText::topicActivated, this, [this](const QString &name) { m_actions.selectTopic(name); });
        return text;
    }
    auto *label = site_shell::givenLabel(content, site_shell::SiteLabel::Tone::Ink, 14, QFont::Normal, parent);
    label->setObjectName(QStringLiteral("site-message-content"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Selectable text is one of the cases PlazaMeasuredLabel does not measure itself, so it would
    // bring no gain here.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget *PlazaMessageCard::buildActions(const core::Json &row, QWidget *parent)
{
    // One sheet for the bar's buttons, read once for them all. No restyle reaches a card before
    // it is shown (a theme change makes the cards anew).
    auto *bar = new site_shell::SiteButtonRow(site_shell::SiteButtonKind::Text, parent);
    auto *line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const QString id = site_shell::textOf(row, "id");
    const core::SitePalette palette = core::SitePalette::of(this);
    const bool plazaReply = m_options.plaza && m_options.reply;
    // Replies on the plaza have no like button; replies under an article do.
    if (!plazaReply) {
        const bool liked = m_actions.messageLiked(row);
        const QString count = site_shell::textOf(row, "like_count", QStringLiteral("0"));
        QPushButton *like = bar->addButton(
            m_options.plaza ? core::siteTr(this, QStringLiteral("plaza.like")) + u' ' + count : count,
            QStringLiteral("site-message-like"));
        like->setIcon(site_shell::siteIconFor(this, liked ? QStringLiteral("heartFilled") : QStringLiteral("heart"), 16,
                                              liked ? palette.accent() : palette.muted()));
        // A liked message cannot be clicked again, so this button only ever adds a like. It is
        // also off while the page is writing.
        like->setEnabled(!m_page.fields().writing && !liked);
        connect(like, &QPushButton::clicked, this, [this, id] { core::runDetached(m_actions.like(id), droppedFailure("like")); });
        line->addWidget(like);
    }
    const qsizetype replies = core::jsonMember(row, "replies").size();
    QPushButton *reply = bar->addButton(
        core::siteTranslate(this, QStringLiteral("回复")) + (plazaReply ? QString() : u' ' + QString::number(replies)),
        QStringLiteral("site-message-reply"));
    // The handler outlives this call while row is only a reference, so it keeps its own copy to
    // send with the signal.
    const core::Json copy = row;
    connect(reply, &QPushButton::clicked, this, [this, copy] { emit replyRequested(copy); });
    line->addWidget(reply);
    const QString path = PlazaActions::messagePath(row, m_options.plaza);
    // On the plaza the button is only an icon, and the tooltip below supplies its words.
    QPushButton *link = bar->addButton(m_options.plaza ? QString() : core::siteTranslate(this, QStringLiteral("复制链接")),
                                       QStringLiteral("site-message-copy"));
    link->setIcon(site_shell::siteIconFor(this, QStringLiteral("link"), 16, palette.muted()));
    link->setToolTip(core::siteTranslate(this, QStringLiteral("复制链接")));
    link->setEnabled(!m_page.fields().sharing);
    connect(link, &QPushButton::clicked, this, [this, path] {
        core::runDetached(m_actions.copyLink(path, QStringLiteral("链接已复制"), false), droppedFailure("link copy"));
    });
    line->addWidget(link);
    line->addStretch(1);
    return bar;
}

void PlazaMessageCard::addReplies(QVBoxLayout *column, const core::Json &row)
{
    const core::Json &replies = core::jsonMember(row, "replies");
    // Replies get no replies of their own, which ends the recursion: cards nest one level deep.
    if (m_options.reply || !replies.is_array() || replies.empty())
        return;
    const QString id = site_shell::textOf(row, "id");
    const bool expanded = m_page.fields().expandedThreads.contains(id);
    const size_t collapsed = m_options.plaza ? 1 : 2;
    // With five replies, a collapsed thread shows one on the plaza and two elsewhere; an expanded
    // one shows all five.
    const size_t shown = expanded ? replies.size() : std::min(replies.size(), collapsed);
    for (size_t i = 0; i < shown; ++i) {
        Options reply = m_options;
        reply.reply = true;
        // Collapsed plaza threads also shorten the reply they do show; under an article replies
        // are always shown in full.
        reply.preview = m_options.plaza && !expanded;
        auto *card = new PlazaMessageCard(m_page, m_actions, replies[i], reply, column->parentWidget());
        // Passes a reply's signal on as this card's own, still carrying the row of the reply that
        // was clicked, so an owner need only connect to the top-level card.
        connect(card, &PlazaMessageCard::replyRequested, this, &PlazaMessageCard::replyRequested);
        column->addWidget(card);
    }
    // Outside the plaza, two replies are already fully visible and need no toggle, while three do.
    // On the plaza even a single reply gets one, because collapsed it is only a preview.
    if (replies.size() <= collapsed && !(m_options.plaza && !replies.empty()))
        return;
    QString label;
    if (expanded)
        label = core::siteTr(this, QStringLiteral("plaza.collapseReplies"));
    else if (replies.size() == 1)
        label = core::siteTr(this, QStringLiteral("plaza.expandReply"));
    else
        label = core::siteTranslate(this, QStringLiteral("查看全部")) + u' ' + QString::number(replies.size()) + u' '
                + core::siteTranslate(this, QStringLiteral("条回复"));
    QPushButton *toggle = site_shell::siteButton(label, site_shell::SiteButtonKind::Text, QStringLiteral("site-message-toggle"),
                                                 column->parentWidget(), false, true);
    // The click only tells the page. The replies in this card stay as built, since their number
    // and form were fixed at construction.
    connect(toggle, &QPushButton::clicked, this, [this, id] { m_page.toggleThread(id); });
    column->addWidget(toggle, 0, Qt::AlignLeft);
}

} // namespace community

#include "moc_plaza_message_card.cpp"
