/*
 * Builds the game centre: a headline and one card per entry of a fixed table, placed in the site
 * shell. Clicking a row hands its path to the navigation callback. Rows and table entries are
 * matched by index, so m_rows must keep the order of entries(); both the lookup by path and the
 * text refresh rely on it.
 */
#include "games/game_center_page.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/site_card.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_list_row.h"

#include <QVBoxLayout>

// Outside any namespace, as Q_INIT_RESOURCE requires: the pictures live in a static library.
static void initGamesResources()
{
    // A linker may drop a static library's resource object that nothing refers to; this call
    // refers to it and registers the pictures.
    Q_INIT_RESOURCE(games);
}

namespace games {

const QList<GameCenterEntry> &GameCenterPage::entries()
{
    // The names and descriptions serve as source texts for translation, while the path identifies
    // the entry in row() and in the object names.
    static const QList<GameCenterEntry> games = {
        {QStringLiteral("/game/gomoku"), QStringLiteral("月下五子棋"), QStringLiteral("先后手、难度选择、悔棋、提示与本地续局。"),
         QStringLiteral(":/games/icons/grid.svg")},
        {QStringLiteral("/game/miralen-run"), QStringLiteral("珀音快跑"), QStringLiteral("跟着节拍奔跑，挑战关卡与成绩。"),
         QStringLiteral(":/site_shell/icons/gamepad.svg")},
    };
    return games;
}

GameCenterPage::GameCenterPage(core::AppContext &context, std::function<void(const QString &path)> onNavigate,
                               QWidget *parent)
    : QWidget(parent)
{
    // The static's initialiser runs once per process, however many pages are made, and before the
    // rows below ask for their icons.
    static const bool initialised = (initGamesResources(), true);
    Q_UNUSED(initialised);
    setObjectName(QStringLiteral("game-center-page"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new site_shell::SiteLabel(QStringLiteral("和绮沙罗一起，轻松玩一局"), site_shell::SiteLabel::Tone::Ink,
                                           28, QFont::DemiBold, body);
    line->setObjectName(QStringLiteral("game-center-line"));
    line->setWordWrap(true);
    column->addWidget(line);
    column->addSpacing(24);
    for (const GameCenterEntry &entry : entries()) {
        // m_rows is still empty for the first entry, so the gap of 16 falls only between cards.
        if (!m_rows.isEmpty())
            column->addSpacing(16);
        auto *row = new site_shell::SiteListRow(entry.name, entry.description);
        // The last path segment makes the name: "/game/gomoku" gives "game-center-row-gomoku", and
        // its card adds "-card".
        row->setObjectName(QStringLiteral("game-center-row-") + entry.path.section(u'/', -1));
        row->setLeadingIcon(entry.icon, kIconSize);
        row->setTrailingIcon(site_shell::SiteListRow::kForwardArrow);
        // The game pages are the route table's to build: the row only names the path.
        connect(row, &site_shell::SiteListRow::clicked, this, [onNavigate, path = entry.path] {
            if (onNavigate)
                onNavigate(path);
        });
        auto *card = new core::SiteCard(row, 22, body);
        card->setObjectName(row->objectName() + QStringLiteral("-card"));
        column->addWidget(card);
        m_rows.append(row);
    }
    // Takes up the spare height, so the cards stay together at the top.
    column->addStretch(1);

    site_shell::NativeSiteShellConfig frame;
    frame.title = QStringLiteral("游戏中心");
    // Moved only after the loop, since each row's click handler copies the callback; moving it
    // earlier would leave the rows with an unspecified one.
    frame.onNavigate = std::move(onNavigate);
    frame.maxWidth = kContentWidth;
    frame.routeName = QStringLiteral("/game");
    m_shell = site_shell::NativeSiteShell::fill(this, context, frame, body);
    new site_shell::SiteLanguageFollower(this, [this] { refreshTexts(); });
    // The rows were built with the untranslated texts, so the first translation is applied here
    // without waiting for a language change.
    refreshTexts();
}

site_shell::SiteListRow *GameCenterPage::row(const QString &path) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (entries()[i].path == path)
            return m_rows[i];
    }
    return nullptr;
}

void GameCenterPage::refreshTexts()
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i])
            continue;
        // Translates from the table each time, not from the text on display, so repeated language
        // changes start from the same source.
        m_rows[i]->setText(core::siteTranslate(this, entries()[i].name));
        m_rows[i]->setSubtitle(core::siteTranslate(this, entries()[i].description));
    }
}

} // namespace games

#include "moc_game_center_page.cpp"
