/*
 * Builds the growth page from one JSON record, the "data" member of the page state's pageData.
 * refresh() clears the whole column and builds every section anew, so a changed count or busy flag
 * shows only after the next refresh(). The builders hand each other nothing; each reads the record
 * for itself. Between builds the view keeps hold of the level card's layout and icon, which
 * placeLevel() turns between a row and a stack as the width changes. Clicks start coroutines of
 * m_actions or navigate through the page state.
 */
#include "community/site/growth/growth_view.h"

#include "community/site/growth_actions.h"
#include "community/site/site_page_common.h"
#include "community/site/site_page_route.h"
#include "community/site/site_page_state.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "core/appearance/site_text_scale.h"
#include "core/async.h"
#include "site_shell/clear_layout.h"
#include "site_shell/frame/native_site_section.h"
#include "site_shell/frame/site_page_hero.h"
#include "site_shell/frame/site_responsive_grid.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_icon.h"
#include "site_shell/site_json.h"
#include "site_shell/site_labels.h"

#include <QBoxLayout>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace community {

namespace {

using site_shell::SiteLabel;

// The reference leads into the page state's own data, so it holds only as long as pageData is not
// replaced. The builders use it at once, and their click handlers copy the strings they need
// instead of keeping it.
const core::Json &record(const SitePageState &page)
{
    return core::jsonMember(page.fields().pageData, "data");
}

// A member's number as shown, the fallback when it is missing.
QString shownNumber(const core::Json &object, std::string_view key, const QString &fallback = QStringLiteral("0"))
{
    // Only a null value takes the fallback; a stored 0 is shown as it is, even where the caller's
    // fallback is "1" or empty.
    const core::Json &value = core::jsonMember(object, key);
    return value.is_null() ? fallback : core::jsonScalarText(value);
}

// The catalogue's name of a level: "growth.levels." + (level - 1) within 0..8.
QString levelName(const QObject *context, const core::Json &level)
{
    // Levels count from 1, the catalogue's entries from 0: level 3 gives index 2. The clamp keeps
    // the key within the nine entries, so level 0 gives 0 and level 12 gives 8. A level that
    // integerOf() cannot read counts as 1 and gives 0.
    const qint64 index = std::clamp<qint64>(integerOf(level).value_or(1) - 1, 0, 8);
    return core::siteTr(context, QStringLiteral("growth.levels.") + QString::number(index));
}

// Returns the label it was given, so that a label can be made, named and placed in one expression.
SiteLabel *named(SiteLabel *label, const QString &name)
{
    label->setObjectName(name);
    return label;
}

// Stacks the widgets in a new box, which becomes their parent. The box itself has no parent yet:
// the caller must put it into a layout or another container. Entries must be real widgets, as a
// null has a meaning only in row().
QWidget *column(const QList<QWidget *> &widgets, int spacing = 6)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return box;
}

// The horizontal counterpart of column(), with the same ownership. A null entry is a stretch that
// takes the spare width: {a, nullptr, b} pushes b to the right edge, {a, b, nullptr} keeps both at
// the left.
QWidget *row(const QList<QWidget *> &widgets, int spacing = 10)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets) {
        if (widget)
            layout->addWidget(widget);
        else
            layout->addStretch(1);
    }
    return box;
}

// With accent set, the icon gets a default-constructed, invalid QColor; otherwise it keeps the
// colour it was constructed with.
QWidget *icon(const QString &name, qreal size, bool accent = true)
{
    auto *shown = new site_shell::SiteIcon(name, size);
    if (accent)
        shown->setColor(QColor());
    return shown;
}

} // namespace

// Sets up only the empty column. The sections come with the first refresh(); until then
// m_levelLayout is null, which placeLevel() allows for.
GrowthView::GrowthView(SitePageState &page, QWidget *parent)
    : QWidget(parent), m_page(page), m_actions(std::make_unique<GrowthActions>(page))
{
    setObjectName(QStringLiteral("growth-view"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);
}

// Defined here because the header only forward-declares GrowthActions, and the unique_ptr needs
// the complete type to delete it.
GrowthView::~GrowthView() = default;

void GrowthView::refresh()
{
    site_shell::clearLayout(m_column);
    // This layout belongs to the card just cleared, so the pointer is dropped before anything can
    // use it. m_levelIcon needs no reset, since placeLevel() reads it only after finding a layout,
    // and buildLevelCard() sets both together.
    m_levelLayout = nullptr;
    auto *hero = new site_shell::SitePageHero(core::siteTr(this, QStringLiteral("growth.title")), QStringLiteral("DADI VUDA"),
                                              core::siteTr(this, QStringLiteral("growth.subtitle")));
    // The eyebrow is a fixed name, so it is kept out of the catalogue lookup. The label can be
    // null, hence the test.
    if (hero->eyebrowLabel())
        hero->eyebrowLabel()->setTranslate(false);
    m_column->addWidget(hero);
    m_column->addWidget(buildLevelCard());
    m_column->addWidget(buildTasks());
    m_column->addWidget(buildArticles());
    auto *pair = new site_shell::SiteResponsiveGrid(450, 16, 2);
    pair->addItem(buildInvite());
    pair->addItem(buildEvents());
    m_column->addWidget(pair);
    m_column->addWidget(buildLadder());
    // Must come after buildLevelCard(), which creates its layout as a row whatever the width. A
    // rebuild at an unchanged width need not bring a resize event, so a narrow view would
    // otherwise keep the row.
    placeLevel();
}

// Only rearranges the existing level card; nothing is rebuilt, so resizing costs no new widgets
// and reads no page data.
void GrowthView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLevel();
}

void GrowthView::placeLevel()
{
    // The threshold grows with the text: at scale 1 the row starts at a width of 780, at scale
    // 1.25 at 975. The flag is set before the null test below, so levelInOneRow() follows the
    // width even while there is no card.
    m_levelRow = width() >= kLevelRowWidth * core::siteTextScale(this);
    if (!m_levelLayout)
        return;
    m_levelLayout->setDirection(m_levelRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_levelLayout->setAlignment(m_levelRow ? Qt::AlignVCenter : Qt::AlignLeft);
    // The medal is shown only in the row; in the stack it is hidden, not removed, so that it can
    // return when the view widens.
    if (m_levelIcon)
        m_levelIcon->setVisible(m_levelRow);
}

// Builds the card and leaves its layout and icon in m_levelLayout and m_levelIcon for
// placeLevel(), which must run afterwards to fit them to the current width.
QWidget *GrowthView::buildLevelCard()
{
    const core::Json &data = record(m_page);
    const core::Json &level = core::jsonMember(data, "level");
    const core::Json &streak = core::jsonMember(data, "streak");
    const QString xp = core::siteTr(this, QStringLiteral("growth.xp"));

    auto *levelNumber = named(site_shell::givenLabel(QStringLiteral("Lv.") + shownNumber(level, "level", QStringLiteral("1")), SiteLabel::Tone::Accent, 22, QFont::Bold),
                              QStringLiteral("growth-level"));
    auto *name = named(site_shell::givenLabel(levelName(this, core::jsonMember(level, "level")), SiteLabel::Tone::Ink, 16, QFont::DemiBold),
                       QStringLiteral("growth-level-name"));
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("growth-progress"));
    // A thousand steps instead of a hundred let the bar show tenths of a percent.
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    const core::Json &percent = core::jsonMember(level, "progressPercent");
    // A percent of 37.5 becomes 0.375 and the bar stands at 375 of 1000. Values outside 0 to 100
    // are clamped, so 130 fills the bar, and a missing or non-numeric percent leaves it empty.
    const double fraction = percent.is_number() ? std::clamp(percent.get<double>() / 100.0, 0.0, 1.0) : 0.0;
    bar->setValue(int(fraction * 1000));
    const core::Json &next = core::jsonMember(level, "nextLevel");
    // Without a next level there is nothing to measure against, so the line shows the total alone,
    // such as "5200" and the unit. Otherwise it shows the progress within the level, such as "120
    // / 300" and the unit.
    const QString xpLine = next.is_null() ? shownNumber(level, "totalXp") + u' ' + xp
                                          : shownNumber(level, "progressXp") + QStringLiteral(" / ")
                                                + shownNumber(level, "requiredXp") + u' ' + xp;
    auto *xpText = named(site_shell::givenLabel(xpLine, SiteLabel::Tone::Muted, 13), QStringLiteral("growth-xp-line"));
    QWidget *levelBlock = column({row({levelNumber, name, nullptr}), bar, xpText});
    // The level block takes the spare width of the row, but it also has to keep a usable progress
    // bar when the streaks and the button leave little room.
    levelBlock->setMinimumWidth(220);

    const QString days = core::siteTr(this, QStringLiteral("growth.days"));
    // Captures by reference, which works because it is called only within this method, while
    // streak and days are still in scope. A missing streak shows as 0.
    auto streakBlock = [&](std::string_view key, const QString &label, const QString &objectName) {
        auto *count = named(site_shell::givenLabel(shownNumber(streak, key), SiteLabel::Tone::Ink, 26, QFont::Bold), objectName);
        return column({count, site_shell::givenLabel(label + QStringLiteral(" / ") + days, SiteLabel::Tone::Muted, 13)}, 2);
    };
    QWidget *streaks = row({streakBlock("current", core::siteTr(this, QStringLiteral("growth.streak")), QStringLiteral("growth-streak")),
                            streakBlock("longest", core::siteTr(this, QStringLiteral("growth.best")), QStringLiteral("growth-best")),
                            nullptr},
                           28);

    bool checked = false;
    // Whether today's check-in is done is not a field of its own here: it is read from the day's
    // task with the key "checkin". Only a JSON true counts, so a missing task or member leaves the
    // button open.
    for (const core::Json &task : site_shell::rowsOf(core::jsonMember(core::jsonMember(data, "today"), "tasks"))) {
        if (site_shell::textOf(task, "key") == u"checkin" && core::jsonMember(task, "completed") == true)
            checked = true;
    }
    QPushButton *checkIn = site_shell::siteIconButton(
        core::siteTr(this, checked ? QStringLiteral("growth.checked") : QStringLiteral("growth.checkin")),
        checked ? QStringLiteral("badge") : QStringLiteral("sparkles"), site_shell::SiteButtonKind::Filled,
        QStringLiteral("growth-check-in"), this, false, false);
    // The writing flag is read once, at build time; the button follows a later change only through
    // refresh().
    checkIn->setEnabled(!checked && !m_page.fields().writing);
    // The coroutine runs detached, as a click handler cannot wait for it; droppedFailure() takes
    // the failures that nobody awaits.
    connect(checkIn, &QPushButton::clicked, this,
            [this] { core::runDetached(m_actions->checkGrowthIn(), droppedFailure("check-in")); });

    auto *content = new QWidget;
    m_levelLayout = new QBoxLayout(QBoxLayout::LeftToRight, content);
    m_levelLayout->setContentsMargins(0, 0, 0, 0);
    m_levelLayout->setSpacing(22);
    m_levelIcon = icon(QStringLiteral("level-medal"), 42);
    m_levelLayout->addWidget(m_levelIcon);
    m_levelLayout->addWidget(levelBlock, 1);
    m_levelLayout->addWidget(streaks);
    m_levelLayout->addWidget(checkIn, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto *card = new core::SiteCard(content, 22);
    card->setObjectName(QStringLiteral("growth-level-card"));
    return card;
}

// Makes one card per task, with the button or the done mark at its right end. The keys also form
// the object names, so two tasks with the same key would share them.
QWidget *GrowthView::buildTasks()
{
    const core::Json &today = core::jsonMember(record(m_page), "today");
    const core::Json tasks = site_shell::rowsOf(core::jsonMember(today, "tasks"));
    const QString xp = core::siteTr(this, QStringLiteral("growth.xp"));
    const SitePageFields &fields = m_page.fields();

    auto *heading = new SiteLabel(QStringLiteral("今日约定"), SiteLabel::Tone::Ink, 20, QFont::DemiBold);
    // If the record has no total, the number of listed tasks stands in: three tasks with nothing
    // completed give "0 / 3".
    auto *count = named(site_shell::givenLabel(shownNumber(today, "completed") + QStringLiteral(" / ")
                                       + shownNumber(today, "total", QString::number(tasks.size())), SiteLabel::Tone::Muted, 14),
                        QStringLiteral("growth-tasks-count"));
    count->setWordWrap(false);
    auto *grid = new site_shell::SiteResponsiveGrid(280, 16, 3);
    for (const core::Json &task : tasks) {
        const QString key = site_shell::textOf(task, "key");
        const bool done = core::jsonMember(task, "completed") == true;
        const QString label = site_shell::textOf(task, "label");
        // The catalogue's text comes first, with the record's label as the fallback for keys it
        // does not know. An empty key skips the lookup, which would otherwise ask for the bare
        // prefix "growth.tasks.".
        const QString title = key.isEmpty() ? label
                                            : core::siteTr(this, QStringLiteral("growth.tasks.") + key,
                                                           {.fallback = label, .params = {}});
        auto *titleLabel = named(site_shell::givenLabel(title, SiteLabel::Tone::Ink, 15, QFont::DemiBold),
                                 QStringLiteral("growth-task-title-") + key);
        auto *points = named(site_shell::givenLabel(QStringLiteral("+") + shownNumber(task, "xp") + u' ' + xp, SiteLabel::Tone::Muted, 13),
                             QStringLiteral("growth-task-xp-") + key);
        QWidget *end = nullptr;
        if (done) {
            end = named(new SiteLabel(QStringLiteral("已完成"), SiteLabel::Tone::Muted, 13), QStringLiteral("growth-task-done-") + key);
        } else {
            QPushButton *go = site_shell::siteButton(QStringLiteral("去完成"), site_shell::SiteButtonKind::Outlined,
                                                     QStringLiteral("growth-task-") + key, this);
            go->setEnabled(!fields.writing && !fields.sharing);
            const QString path = site_shell::textOf(task, "path");
            // Two keys are carried out on the spot, the check-in and the share; any other task
            // leads to the page where it is done. key and path are captured by value, because the
            // click comes long after the loop's strings are gone.
            connect(go, &QPushButton::clicked, this, [this, key, path] {
                if (key == u"checkin")
                    core::runDetached(m_actions->checkGrowthIn(), droppedFailure("check-in"));
                else if (key == u"daily_share")
                    core::runDetached(m_actions->shareInvite(), droppedFailure("share invite"));
                else
                    m_page.go(path);
            });
            end = go;
        }
        QWidget *body = row({icon(done ? QStringLiteral("badge") : QStringLiteral("info"), 22), column({titleLabel, points}, 2),
                             nullptr, end});
        auto *card = new core::SiteCard(body, 16);
        card->setObjectName(QStringLiteral("growth-task-card-") + key);
        grid->addItem(card);
    }
    return column({row({heading, nullptr, count}), grid}, 12);
}

// Shows the total, one entry per kind of response and the experience from history. The points per
// response are constants here, while the earned sums come from the record.
QWidget *GrowthView::buildArticles()
{
    const core::Json &articles = core::jsonMember(record(m_page), "articles");
    const QString xp = core::siteTr(this, QStringLiteral("growth.xp"));
    auto *total = named(site_shell::givenLabel(core::siteTr(this, QStringLiteral("growth.article.total")) + QStringLiteral(" +")
                                       + shownNumber(articles, "totalXp") + u' ' + xp, SiteLabel::Tone::Accent, 18, QFont::DemiBold),
                        QStringLiteral("growth-article-total"));
    auto *grid = new site_shell::SiteResponsiveGrid(200, 16, 3);
    struct Item
    {
        const char *label;
        int points;
        std::string_view key;
        const char *icon;
    };
    // The points 1, 2 and 5 are also written out in the section's description below, so a change
    // must be made in both places. key names the member of "articles" that holds the earned sum.
    const Item items[] = {{"有效阅读", 1, "viewXp", "eye"}, {"收到点赞", 2, "likeXp", "heart"}, {"收到收藏", 5, "bookmarkXp", "book"}};
    for (const Item &item : items) {
        // Shown in the interface language when the catalogue knows the label, else as written.
        auto *label = new SiteLabel(QString::fromUtf8(item.label), SiteLabel::Tone::Ink, 14, QFont::DemiBold);
        auto *points = site_shell::givenLabel(QStringLiteral(" +") + QString::number(item.points), SiteLabel::Tone::Accent, 14, QFont::DemiBold);
        // The name is made with an explicit size, since a string_view does not promise a
        // terminating null.
        auto *earned = named(site_shell::givenLabel(shownNumber(articles, item.key) + u' ' + xp, SiteLabel::Tone::Muted, 13),
                             QStringLiteral("growth-article-") + QString::fromLatin1(item.key.data(), item.key.size()));
        grid->addItem(row({icon(QString::fromLatin1(item.icon), 20), column({row({label, points, nullptr}, 0), earned}, 2), nullptr}));
    }
    auto *history = named(site_shell::givenLabel(core::siteTr(this, QStringLiteral("growth.article.history")) + QStringLiteral(" +")
                                         + shownNumber(articles, "historyXp") + u' ' + xp, SiteLabel::Tone::Muted, 13),
                          QStringLiteral("growth-article-history"));
    auto *section = new site_shell::NativeSiteSection(
        QStringLiteral("让创作持续获得回应"),
        QStringLiteral("每位读者有效阅读 +1、首次点赞 +2、首次收藏 +5。阅读需前台停留 12 秒，按账号与设备去重；自己的阅读与互动、取消后再次点赞或收藏不重复获得经验。"),
        column({total, grid, history}, 12));
    section->setObjectName(QStringLiteral("growth-articles"));
    return section;
}

QWidget *GrowthView::buildInvite()
{
    const core::Json &referral = core::jsonMember(record(m_page), "referral");
    const SitePageFields &fields = m_page.fields();
    // One flag for both buttons: sharing and copying are closed while either a write or a share is
    // under way.
    const bool busy = fields.writing || fields.sharing;
    // The "+60 / +30" is fixed text appended to the code, not a value from the record.
    auto *code = named(site_shell::givenLabel(site_shell::textOf(referral, "inviteCode") + QStringLiteral("   +60 / +30"), SiteLabel::Tone::Ink, 26, QFont::Bold),
                       QStringLiteral("growth-invite-code"));
    QPushButton *share = site_shell::siteButton(QStringLiteral("直接分享"), site_shell::SiteButtonKind::Filled,
                                                QStringLiteral("growth-share-invite"), this);
    QPushButton *copy = site_shell::siteButton(QStringLiteral("复制邀请链接"), site_shell::SiteButtonKind::Outlined,
                                               QStringLiteral("growth-copy-invite"), this);
    share->setEnabled(!busy);
    copy->setEnabled(!busy);
    connect(share, &QPushButton::clicked, this, [this] { core::runDetached(m_actions->shareInvite(), droppedFailure("share invite")); });
    connect(copy, &QPushButton::clicked, this, [this] { core::runDetached(m_actions->copyInvite(), droppedFailure("copy invite")); });
    auto *counts = named(site_shell::givenLabel(core::siteTr(this, QStringLiteral("growth.pending")) + u' ' + shownNumber(referral, "pendingCount")
                                        + QStringLiteral(" · ") + core::siteTr(this, QStringLiteral("growth.qualified")) + u' '
                                        + shownNumber(referral, "qualifiedCount") + QStringLiteral(" · ")
                                        + core::siteTr(this, QStringLiteral("growth.rewarded")) + u' '
                                        + shownNumber(referral, "rewardedCount"), SiteLabel::Tone::Muted, 13),
                         QStringLiteral("growth-referral-counts"));
    return new site_shell::NativeSiteSection(QStringLiteral("邀请同行者"),
                                             QStringLiteral("好友首次和绮沙罗完成一轮聊天后，双方获得成长经验。"),
                                             column({code, row({share, copy, nullptr}), counts}, 12));
}

QWidget *GrowthView::buildEvents()
{
    const core::Json events = site_shell::rowsOf(core::jsonMember(record(m_page), "recentEvents"));
    QList<QWidget *> rows;
    // The placeholder goes into the same list as the events, so the section below is built alike
    // in both cases.
    if (events.empty()) {
        rows.append(named(new SiteLabel(QStringLiteral("第一条共同记录，就从今天开始。"), SiteLabel::Tone::Muted, 14),
                          QStringLiteral("growth-no-events")));
    }
    for (const core::Json &event : events) {
        const QString key = site_shell::textOf(event, "key");
        const QString label = site_shell::textOf(event, "label");
        const QString title = key.isEmpty() ? label
                                            : core::siteTr(this, QStringLiteral("growth.events.") + key,
                                                           {.fallback = label, .params = {}});
        QString date = site_shell::textOf(event, "date");
        // A ready "date" text wins. Otherwise the time of creation is formatted, taken from
        // "createdAt" or, when that is null, from "created_at".
        if (date.isEmpty()) {
            const core::Json &created = core::jsonMember(event, "createdAt");
            date = site_shell::dateText(created.is_null() ? core::jsonMember(event, "created_at") : created);
        }
        rows.append(row({icon(QStringLiteral("refresh"), 18),
                         column({site_shell::givenLabel(title, SiteLabel::Tone::Ink, 14), site_shell::givenLabel(date, SiteLabel::Tone::Muted, 12)}, 2),
                         nullptr, site_shell::givenLabel(QStringLiteral("+") + shownNumber(event, "xp"), SiteLabel::Tone::Accent, 14)}));
    }
    return new site_shell::NativeSiteSection(QStringLiteral("最近记录"), {}, column(rows, 10));
}

// Lists the record's levels in the order they come; nothing is sorted here. Reached levels have
// their number in the accent tone, the others are muted.
QWidget *GrowthView::buildLadder()
{
    const QString xp = core::siteTr(this, QStringLiteral("growth.xp"));
    auto *grid = new site_shell::SiteResponsiveGrid(130, 12, 9);
    for (const core::Json &level : site_shell::rowsOf(core::jsonMember(record(m_page), "levels"))) {
        const bool reached = core::jsonMember(level, "reached") == true;
        // With no level number the label is just "Lv.", unlike on the level card, where 1 is
        // assumed.
        auto *number = site_shell::givenLabel(QStringLiteral("Lv.") + shownNumber(level, "level", QString()), reached ? SiteLabel::Tone::Accent : SiteLabel::Tone::Muted, 16, QFont::Bold);
        grid->addItem(column({number, site_shell::givenLabel(levelName(this, core::jsonMember(level, "level")), SiteLabel::Tone::Ink, 13),
                              site_shell::givenLabel(shownNumber(level, "minXp") + u' ' + xp, SiteLabel::Tone::Muted, 12)},
                             2));
    }
    auto *section = new site_shell::NativeSiteSection(QStringLiteral("成长路径"), {}, grid);
    section->setObjectName(QStringLiteral("growth-ladder"));
    return section;
}

} // namespace community

#include "moc_growth_view.cpp"
