/*
 * Builds the plaza's side column of topics, links and general information, either as a row of
 * toggles with one open section (compact) or as a stack of cards that fold separately (wide).
 * Nothing is shown until setCompact() is first called; after that refresh() does the work,
 * comparing a text of everything shown with the last one and rebuilding the layout only when they
 * differ. The rows of a section come from sectionRows(), which picks one of three builders. Clicks
 * mostly change the page's state or navigate through it, while the folding of wide cards is kept
 * in the sidebar and handled in place.
 */
#include "community/site/plaza/plaza_sidebar.h"

#include "community/site/plaza/plaza_actions.h"
#include "community/site/plaza/plaza_measured_label.h"
#include "community/site/plaza/plaza_rows.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_state.h"
#include "core/account.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_text_scale.h"
#include "core/build_settings.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_json.h"
#include "site_shell/site_label.h"
#include "site_shell/site_labels.h"
#include "site_shell/site_list_row.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace community {

namespace {

// The colour is fixed when the line is made, so a new palette reaches it only through the rebuild
// in refresh(). The frame has no parent until a layout takes it.
QFrame *divider(QWidget *context)
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(core::SitePalette::of(context).line().name()));
    return line;
}

// Drops a fraction and gives 0 for NaN, infinity, a text or a missing value, so the uptime line
// can always be worked out.
qint64 numberOf(const core::Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return qint64(value.get<double>());
    return 0;
}

} // namespace

// The order here is the order on screen. Each id serves as the button's object name, as the key of
// the open state and as the choice made in sectionRows(), so changing one means changing it there
// too. The last value is the section's first state in the wide form only.
const QList<PlazaSection> &PlazaSidebar::sections()
{
    static const QList<PlazaSection> list = {
        {QStringLiteral("plaza.trending"), QStringLiteral("plaza-topics"), QStringLiteral("message"), true},
        {QStringLiteral("plaza.around"), QStringLiteral("plaza-around"), QStringLiteral("compass"), true},
        {QStringLiteral("plaza.about"), QStringLiteral("plaza-info"), QStringLiteral("info"), false},
    };
    return list;
}

// Only prepares the empty layout and the first open states. Which form to build is not known yet,
// so the content waits for setCompact().
PlazaSidebar::PlazaSidebar(SitePageState &page, PlazaActions &actions, QWidget *parent)
    : QWidget(parent), m_page(page), m_actions(actions)
{
    setObjectName(QStringLiteral("plaza-sidebar"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);
    for (const PlazaSection &section : sections())
        m_open.insert(section.id, section.expanded);
}

void PlazaSidebar::setCompact(bool compact)
{
    // m_placed lets the first call through even when the value asked for equals the one m_compact
    // already has.
    if (m_placed && m_compact == compact)
        return;
    // Must be set before refresh(), which returns at once while it is false.
    m_placed = true;
    m_compact = compact;
    refresh();
}

// The compact form has one open section at most, held by the page; the wide form has a separate
// flag for each section, held here. The two do not affect each other, so switching forms brings
// back each one's own state.
bool PlazaSidebar::isOpen(const QString &id) const
{
    return m_compact ? m_page.fields().openPlazaSection == id : m_open.value(id);
}

void PlazaSidebar::refresh()
{
    if (!m_placed)
        return;
    const SitePageFields &fields = m_page.fields();
    const core::Json &recent = m_page.plazaIndex().recent();
    // Only a topic's own search marks a row: other keystrokes leave the sidebar as it is.
    const QString checkedTopic = m_page.searchText().startsWith(u'#') ? m_page.searchText() : QString();
    // Everything the rows are drawn from has to be part of this text, or a change to it would
    // leave old rows standing. The wide form's own open flags are left out on purpose: they are
    // applied in place by the head buttons and read again on a rebuild.
    const QString shown = QString::number(m_compact) + u'|' + fields.openPlazaSection.value_or(QString()) + u'|'
                          + checkedTopic + u'|' + core::siteLanguageOf(this) + u'|'
                          + core::jsonDumpText(core::jsonMember(fields.sideData, "topics")) + u'|'
                          + core::jsonDumpText(core::jsonMember(fields.sideData, "stats")) + u'|'
                          + core::jsonDumpText(recent) + u'|' + QString::number(core::siteTextScale(this));
    const core::SitePalette palette = core::SitePalette::of(this);
    // The palette is compared as a value of its own, since a change of theme alters colours
    // without altering the text above.
    if (shown == m_shown && m_palette == palette)
        return;
    m_shown = shown;
    m_palette = palette;
    site_shell::clearLayout(m_layout);
    if (m_compact) {
        auto *toggles = new QHBoxLayout;
        toggles->setSpacing(8);
        // Stacked full width once 12-point text grows past 18 points.
        const bool stacked = 12 * core::siteTextScale(this) > 18;
        auto *column = new QVBoxLayout;
        for (const PlazaSection &section : sections()) {
            const bool open = isOpen(section.id);
            QPushButton *button = site_shell::siteButton(core::siteTr(this, section.titleKey), site_shell::SiteButtonKind::Outlined,
                                                         section.id, this, false);
            button->setIcon(site_shell::siteIconFor(this, open ? QStringLiteral("arrowUp") : QStringLiteral("arrowDown"),
                                                    14, palette.ink()));
            // A copy for the handler, which runs long after the loop's reference is gone.
            const QString id = section.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                // Pressing the open section's button closes it, and pressing another one replaces
                // the open section. The choice is stored in the page, and as it is part of the
                // text compared above, the next refresh() rebuilds the toggles and the card.
                m_page.setOpenPlazaSection(m_page.fields().openPlazaSection == id ? std::nullopt
                                                                                   : std::optional<QString>(id));
            });
            if (stacked)
                column->addWidget(button);
            else
                toggles->addWidget(button, 1);
        }
        m_layout->addLayout(stacked ? static_cast<QLayout *>(column) : toggles);
        if (!stacked)
            delete column;
        // Adds at most one card, as isOpen() compares every section with the same single id here.
        for (const PlazaSection &section : sections()) {
            if (isOpen(section.id))
                m_layout->addWidget(new core::SiteCard(sectionRows(section), 18));
        }
        return;
    }
    for (const PlazaSection &section : sections()) {
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto *head = new QPushButton(box);
        head->setObjectName(section.id);
        head->setFlat(true);
        head->setCursor(Qt::PointingHandCursor);
        head->setText(core::siteTr(this, section.titleKey));
        head->setIcon(site_shell::siteIconFor(this, section.icon, 18, palette.accent()));
        // Polished first, as site buttons are, so that its sheet's rules are worked out once.
        head->ensurePolished();
        head->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left;"
                                           " font-weight: 600; color: %1; padding: 0; }")
                                .arg(palette.ink().name()));
        column->addWidget(head);
        // A closed section's rows are made when it first opens.
        QWidget *rows = nullptr;
        // Makes the rows when the section is first open and afterwards only shows or hides them.
        // The lambda is mutable because it keeps the made widget in its own copy of rows; the
        // local variable outside stays null.
        auto place = [this, section, column, rows]() mutable {
            if (!rows && m_open.value(section.id)) {
                rows = sectionRows(section);
                column->addWidget(rows);
            }
            if (rows)
                rows->setVisible(m_open.value(section.id));
        };
        // Has to run before the connection below. The handler captures a copy of place, and only
        // after this call does that copy know the rows already made; copied earlier, it would add
        // a second set on the first reopening.
        place();
        connect(head, &QPushButton::clicked, this, [this, id = section.id, place]() mutable {
            // Flips the flag first, as place() reads it. m_open outlives a rebuild, so a section
            // folded by the user stays folded when new data arrives.
            m_open[id] = !m_open.value(id);
            place();
        });
        m_layout->addWidget(new core::SiteCard(box, 18));
    }
    // Takes up the height left over, so that the cards stay together at the top.
    m_layout->addStretch(1);
}

// A change of theme, language or text scale is already part of what refresh() compares, so calling
// this when none of them changed costs no rebuild.
void PlazaSidebar::restyle()
{
    refresh();
}

// Every id that is not one of the two named here gets the information rows, so a new section needs
// a branch of its own. The caller has to put the returned widget into a card or layout, which then
// owns it.
QWidget *PlazaSidebar::sectionRows(const PlazaSection &section)
{
    if (section.id == u"plaza-topics")
        return topicRows();
    if (section.id == u"plaza-around")
        return aroundRows();
    return infoRows();
}

// Lists the topics of the page's side data, or one muted line when there are none. The data is
// read at the time of the call, so a section first opened later shows what the page holds by then.
QWidget *PlazaSidebar::topicRows()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const core::Json topics = site_shell::rowsOf(core::jsonMember(m_page.fields().sideData, "topics"));
    if (topics.empty())
        column->addWidget(new PlazaMeasuredLabel(core::siteTr(this, QStringLiteral("plaza.noTopics")), site_shell::SiteLabel::Tone::Muted, 13));
    for (const core::Json &topic : topics) {
        QString name = site_shell::textOf(topic, "topic");
        // The name may stand under either key; "topic" wins and "name" is used only when the
        // former is empty.
        if (name.isEmpty())
            name = site_shell::textOf(topic, "name");
        auto *row = new site_shell::SiteListRow(
            u'#' + name,
            site_shell::textOf(topic, "count", QStringLiteral("0")) + u' ' + core::siteTr(this, QStringLiteral("plaza.topicCount")));
        row->setObjectName(QStringLiteral("plaza-topic-row"));
        row->setCheckable(true);
        // The row is marked when the search is exactly this topic with its sign: for the name
        // "art" that is "#art", while "#arts" or "art" leaves it unmarked. refresh() rebuilds for
        // searches starting with # so that this mark follows them.
        row->setChecked(m_page.searchText() == u'#' + name);
        connect(row, &QAbstractButton::clicked, this, [this, name] { m_actions.selectTopic(name); });
        column->addWidget(row);
    }
    return box;
}

// The rows here are fixed and do not depend on the page's data; each one and both buttons only
// navigate through the page.
QWidget *PlazaSidebar::aroundRows()
{
    // Made inside the sidebar, so that its buttons are made where they stay: moving a button
    // re-reads its style sheet.
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The titles are source texts translated by siteTranslate(), whereas the subtitles are keys
    // looked up by siteTr(); mixing up the two would show the wrong text.
    const struct
    {
        const char16_t *title;
        const char *subtitleKey;
        QString link;
    } links[] = {
        {u"汐珀空间官方", "plaza.repositoryNote", core::buildSettings().sourceRepositoryPage},
        {u"珀音姬博客", "plaza.blogNote", QStringLiteral("/stage")},
        {u"vuziza", "plaza.pixelNote", QStringLiteral("/pixel/")},
    };
    for (const auto &entry : links) {
        auto *row = new site_shell::SiteListRow(core::siteTranslate(this, QString::fromUtf16(entry.title)),
                                                core::siteTr(this, QString::fromLatin1(entry.subtitleKey)));
        // Copied because the array is local to this function, while the click handler needs the
        // link for as long as the row exists.
        const QString link = entry.link;
        connect(row, &QAbstractButton::clicked, this, [this, link] { m_page.go(link); });
        column->addWidget(row);
    }
    column->addWidget(divider(this));
    auto *buttons = new QHBoxLayout;
    QPushButton *browse = site_shell::siteButton(core::siteTr(this, QStringLiteral("plaza.friendLinks")),
                                                 site_shell::SiteButtonKind::Outlined, QStringLiteral("plaza-friend-links"), box, false);
    QPushButton *apply = site_shell::siteButton(core::siteTr(this, QStringLiteral("plaza.applyFriendLink")),
                                                site_shell::SiteButtonKind::Outlined, QStringLiteral("plaza-friend-apply"), box, false);
    connect(browse, &QPushButton::clicked, this, [this] { m_page.go(QStringLiteral("/friend-links")); });
    connect(apply, &QPushButton::clicked, this, [this] { m_page.go(QStringLiteral("/friend-links/apply")); });
    buttons->addWidget(browse);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    return box;
}

// Stacks three parts with dividers between them: the newest messages, the guidelines and the
// site's figures. The messages come from the index's recent rows, so replies appear among them as
// well as threads.
QWidget *PlazaSidebar::infoRows()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new PlazaMeasuredLabel(core::siteTr(this, QStringLiteral("plaza.recentActivity")), site_shell::SiteLabel::Tone::Ink, 14, QFont::DemiBold));
    for (const core::Json &row : m_page.plazaIndex().recent()) {
        auto *entry = new site_shell::SiteListRow(core::userDisplayName(row, QStringLiteral("author")),
                                                  site_shell::dateText(core::jsonMember(row, "created_at")));
        entry->setTrailingIcon(QString());
        // The handler keeps only the id, not the row, since the index that owns the row may be
        // replaced while this entry is still shown.
        const QString id = site_shell::textOf(row, "id");
        connect(entry, &QAbstractButton::clicked, this, [this, id] {
            // The search and the order are reset before the jump, because either can filter the
            // message's thread out of the list (a search that does not match it, or the order of
            // one's own threads), and the anchor would then have no card to lead to.
            m_page.replaceSearchText(QString());
            m_page.setSort(QLatin1String(kPlazaLatest));
            m_page.go(QStringLiteral("#msg-") + id);
        });
        column->addWidget(entry);
    }
    column->addWidget(divider(this));
    column->addWidget(new PlazaMeasuredLabel(core::siteTr(this, QStringLiteral("plaza.guidelines")), site_shell::SiteLabel::Tone::Ink, 14, QFont::DemiBold));
    column->addWidget(new PlazaMeasuredLabel(core::siteTranslate(this, QStringLiteral("保持友好，避免刷屏和敏感信息。\n\n友链申请请使用上方独立入口，审核状态可随时查看。\n\n反馈问题时尽量写清页面、操作和现象。")), site_shell::SiteLabel::Tone::Muted, 13));
    column->addWidget(divider(this));
    // Figures missing from the side data show as 0, so the four lines are present even before any
    // have arrived.
    const core::Json stats = site_shell::mapOf(core::jsonMember(m_page.fields().sideData, "stats"));
    // The uptime is divided by 3600 in whole numbers and so always rounded down to hours: 90000
    // shows as 25 h, and 3599 as 0 h.
    const QList<std::pair<QString, QString>> lines = {
        {QStringLiteral("plaza.statArticles"), site_shell::textOf(stats, "articles", QStringLiteral("0"))},
        {QStringLiteral("plaza.statMembers"), site_shell::textOf(stats, "users", QStringLiteral("0"))},
        {QStringLiteral("plaza.statMessages"), site_shell::textOf(stats, "messages", QStringLiteral("0"))},
        {QStringLiteral("plaza.statUptime"), QString::number(numberOf(core::jsonMember(stats, "uptime")) / 3600) + QStringLiteral(" h")},
    };
    for (const auto &[labelKey, value] : lines) {
        auto *line = new QHBoxLayout;
        line->addWidget(new PlazaMeasuredLabel(core::siteTr(this, labelKey), site_shell::SiteLabel::Tone::Muted, 13));
        line->addStretch(1);
        auto *shown = site_shell::givenLabel(value, site_shell::SiteLabel::Tone::Ink, 13, QFont::DemiBold);
        // Keeps a figure on one line at the right edge, where the stretch before it pushes it.
        shown->setWordWrap(false);
        line->addWidget(shown);
        column->addLayout(line);
    }
    return box;
}

} // namespace community

#include "moc_plaza_sidebar.cpp"
