/*
 * Formats scores and builds the runner page's leaderboard card. The constructor sets up the
 * lasting parts, a header with the score line and an empty body; refresh() then clears that body
 * and fills it again from the session's state. The score line has its own connection to the
 * session's change signal, so it keeps up without a rebuild of the body. Clicks start session
 * tasks detached from the card, and their results show at the next refresh(). Rows paint their own
 * text and keep only the avatar as a child widget.
 */
#include "games/runner_game/game_leaderboard.h"

#include "core/account.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/appearance/site_palette.h"
#include "core/failures.h"
#include "games/runner_game/game_icons.h"
#include "games/runner_game/game_session.h"
#include "games/runner_game/games_runner_logging.h"
#include "site_shell/site_avatar.h"
#include "site_shell/clear_layout.h"
#include "site_shell/site_label.h"
#include "site_shell/site_language_follower.h"
#include "site_shell/site_spinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace games {

namespace {

// The clicks below start tasks that nobody awaits, so a failure in one of them ends up in this
// handler.
const auto kBoardDropped = core::logDroppedFailure(lcGamesRunner(), "a leaderboard action");
constexpr int kAvatar = 30;
constexpr int kRankWidth = 44;
constexpr int kScoreGap = 12;


} // namespace

// Works on the digits without the sign and puts the minus back at the end, so a comma can't land
// right after it.
QString formatGameNumber(qint64 value)
{
    const QString digits = QString::number(value < 0 ? -value : value);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three. For 1234567
        // that is before the 2 (6 left) and before the 5 (3 left), giving 1,234,567. The test for
        // i > 0 keeps 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u',';
        grouped += digits[i];
    }
    return value < 0 ? u'-' + grouped : grouped;
}

// Only the two captions go through translation; the numbers are put in afterwards. With score
// 1500, best 20000 and rank 3 the numbers read 1,500, 20,000 and #3, while rank 0 leaves the last
// part out.
QString gameScoreLine(const QObject *context, qint64 score, qint64 best, qint64 rank)
{
    QString line = core::siteTr(context, QStringLiteral("gameCurrentScore"), {.fallback = QStringLiteral("本局")}) + u' ' +
                   formatGameNumber(score) + QStringLiteral("  ·  ") +
                   core::siteTr(context, QStringLiteral("gameBestScore"), {.fallback = QStringLiteral("最高")}) + u' ' +
                   formatGameNumber(best);
    if (rank >= 1)
        line += QStringLiteral("  ·  #") + QString::number(rank);
    return line;
}

// All texts are fixed here, once, from the entry, with position as the fallback for the rank and 0
// for the score. A changed entry therefore needs a new row, which is what
// GameLeaderboard::refresh() makes.
GameLeaderboardRow::GameLeaderboardRow(const core::Json &entry, int position, const QString &siteUrl, bool selected,
                                       QWidget *parent)
    : QWidget(parent)
    , m_rank(QString::number(gameInteger(core::jsonMember(entry, "rank"), position)))
    , m_name(core::userDisplayName(entry, {}, QStringLiteral("月")))
    , m_score(formatGameNumber(gameInteger(core::jsonMember(entry, "score"), 0)))
    , m_selected(selected)
    , m_avatar(new site_shell::SiteAvatar(kAvatar, this))
{
    setObjectName(QStringLiteral("game-leaderboard-row"));
    setFixedHeight(kHeight);
    // The row paints its texts itself, so without this name assistive tools would find no text in
    // it.
    setAccessibleName(m_rank + u' ' + m_name + u' ' + m_score);
    m_avatar->setSiteUrl(siteUrl);
    m_avatar->setName(m_name.trimmed().toUpper());
    m_avatar->setUrl(core::jsonScalarText(core::jsonMember(entry, "avatar")));
}

// The avatar sits outside any layout, so each resize places it by hand: right after the rank
// column and centred in height, at y = (60 - 30) / 2 = 15.
void GameLeaderboardRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_avatar->move(kRankWidth, (height() - kAvatar) / 2);
}

// Draws from both ends towards the middle: rank on the left, score on the right, then the name in
// whatever width remains.
void GameLeaderboardRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const core::RoomStyle style(this);
    if (m_selected) {
        QColor tint = style.primary();
        tint.setAlphaF(0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    const QColor ink = style.ink();
    painter.setPen(ink);
    QFont font = this->font();
    font.setPixelSize(15);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // The rank is centred in the first 36 pixels, which leaves 8 free before the avatar at 44.
    painter.drawText(QRect(0, 0, kRankWidth - 8, height()), Qt::AlignCenter, m_rank);
    // The score is measured first because it is shown in full; only the name gives way when the
    // row is narrow.
    const int scoreWidth = metrics.horizontalAdvance(m_score);
    const int right = width() - 12;
    painter.drawText(QRect(right - scoreWidth, 0, scoreWidth, height()), Qt::AlignVCenter | Qt::AlignRight, m_score);
    const int nameLeft = kRankWidth + kAvatar + 12;
    // In a row 400 wide with a score 50 wide, right is 388 and nameLeft is 44 + 30 + 12 = 86, so
    // the name gets 388 - 50 - 12 - 86 = 240. The lower bound of 0 keeps a very narrow row from
    // asking for a negative width.
    const int nameWidth = std::max(0, right - scoreWidth - kScoreGap - nameLeft);
    painter.drawText(QRect(nameLeft, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(m_name, Qt::ElideRight, nameWidth));
}

// Builds the header and leaves the body layout empty for refresh(). The session is held by
// reference and so has to outlive the card's use of it.
GameLeaderboard::GameLeaderboard(GameSession &session, QString siteUrl, Actions actions, QWidget *parent)
    : core::SiteCard(nullptr, 22, parent), m_session(session), m_actions(std::move(actions)), m_siteUrl(std::move(siteUrl))
{
    setObjectName(QStringLiteral("game-leaderboard"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *title = new site_shell::SiteLabel(QStringLiteral("积分榜"), site_shell::SiteLabel::Tone::Ink, 22, QFont::DemiBold);
    title->setObjectName(QStringLiteral("game-leaderboard-title"));
    header->addWidget(title);
    m_scoreLine = new site_shell::SiteLabel(QString(), site_shell::SiteLabel::Tone::Muted, 15);
    // The text is put together from parts already translated, so the label must not look it up as
    // a whole. The cast is needed because the member is declared as a plain QLabel.
    static_cast<site_shell::SiteLabel *>(m_scoreLine)->setTranslate(false);
    m_scoreLine->setObjectName(QStringLiteral("game-score-line"));
    m_scoreLine->setTextFormat(Qt::PlainText);
    header->addWidget(m_scoreLine, 1);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("game-leaderboard-refresh"));
    m_refresh->setProperty("siteVariant", QStringLiteral("icon"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    header->addWidget(m_refresh);
    column->addLayout(header);
    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    column->addLayout(m_body);
    setChild(content);

    connect(m_refresh, &QToolButton::clicked, this,
            [this] { core::runDetached(m_session.refreshLeaderboard(), kBoardDropped); });
    // Only the score line hangs on this signal. Connecting refresh() here would rebuild every row
    // each time a new score is reported during play.
    connect(&m_session, &GameSession::changed, this, &GameLeaderboard::refreshScoreLine);
    // A new language changes the body's texts too, so it is rebuilt with the account and address
    // remembered from the last refresh().
    new site_shell::SiteLanguageFollower(this, [this] {
        refreshScoreLine();
        refresh(m_account, m_siteUrl);
    });
    refreshIcons();
    refreshScoreLine();
}

void GameLeaderboard::refreshScoreLine()
{
    m_scoreLine->setText(gameScoreLine(this, m_session.score(), m_session.best(), m_session.rank()));
}

// The icon is drawn in the palette's ink colour, so it has to be made again whenever the palette
// changes; event() sees to that.
void GameLeaderboard::refreshIcons()
{
    m_refresh->setIcon(runnerIcon(this, QStringLiteral("refresh"), 20, core::SitePalette::of(this).ink()));
    m_refresh->setToolTip(core::siteTranslate(this, QStringLiteral("刷新积分榜")));
}

// Searches the card's child tree on each call, so there is no separate list of rows to keep in
// step with the rebuilds.
QList<GameLeaderboardRow *> GameLeaderboard::rows() const
{
    return findChildren<GameLeaderboardRow *>();
}

// Rebuilds the body from top to bottom: sign-in offer, upload progress, upload error with retry,
// spinner, board error, empty note, then rows and pager. Each part is decided on its own, so
// several can show together.
void GameLeaderboard::refresh(const QString &signedInAccount, const QString &siteUrl)
{
    // Both values are kept for the language follower, which calls back without arguments of its
    // own.
    m_account = signedInAccount;
    m_siteUrl = siteUrl;
    site_shell::clearLayout(m_body);
    m_refresh->setEnabled(!m_session.loadingBoard());
    m_refresh->setToolTip(core::siteTranslate(this, QStringLiteral("刷新积分榜")));
    // Adds a wrapped plain-text label to the body and hands it back, so that the caller can still
    // set its colour or alignment.
    const auto text = [this](const QString &source, site_shell::SiteLabel::Tone tone, const QString &name) {
        auto *label = new site_shell::SiteLabel(source, tone, 14);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        m_body->addWidget(label);
        return label;
    };
    const core::SitePalette palette = core::SitePalette::of(this);
    const QColor errorColour = palette.dark() ? QColor(0xFFFFACBA) : QColor(0xFFAD344B);

    if (signedInAccount.isEmpty()) {
        auto *signIn = new QPushButton(core::siteTranslate(this, QStringLiteral("登录后自动记录最高分")));
        signIn->setObjectName(QStringLiteral("game-sign-in"));
        signIn->setProperty("siteVariant", QStringLiteral("text"));
        signIn->setCursor(Qt::PointingHandCursor);
        connect(signIn, &QPushButton::clicked, this, [this] {
            // The page may leave this action unset, and calling an empty std::function would
            // throw.
            if (m_actions.signIn)
                m_actions.signIn();
        });
        m_body->addWidget(signIn, 0, Qt::AlignLeft);
    }
    if (m_session.uploading()) {
        auto *progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("game-uploading"));
        // A range from 0 to 0 makes the bar a busy indicator, since no upload percentage is known
        // here.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(2);
        m_body->addWidget(progress);
    }
    if (!m_session.uploadError().isEmpty()) {
        auto *row = new QHBoxLayout;
        auto *message = new site_shell::SiteLabel(m_session.uploadError(), site_shell::SiteLabel::Tone::Custom, 14);
        message->setObjectName(QStringLiteral("game-upload-error"));
        message->setTranslate(true);
        // Plain text keeps any markup in the message from being interpreted.
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        message->setColor(errorColour);
        row->addWidget(message, 1);
        QPushButton *retry = new QPushButton(core::siteTranslate(this, QStringLiteral("重试同步")));
        retry->setObjectName(QStringLiteral("game-upload-retry"));
        retry->setProperty("siteVariant", QStringLiteral("text"));
        retry->setCursor(Qt::PointingHandCursor);
        connect(retry, &QPushButton::clicked, this, [this] { core::runDetached(m_session.flushScore(), kBoardDropped); });
        row->addWidget(retry);
        auto *holder = new QWidget;
        row->setContentsMargins(0, 0, 0, 0);
        holder->setLayout(row);
        m_body->addWidget(holder);
    }
    const core::Json &entries = m_session.entries();
    // Anything but a filled array counts as no entries, so the loop further down only ever walks
    // an array.
    const bool hasEntries = entries.is_array() && !entries.empty();
    // The spinner is for a first load only. While a board with rows is being reloaded, the old
    // rows stay in view and the disabled buttons show that it is busy.
    if (m_session.loadingBoard() && !hasEntries) {
        auto *spinner = new site_shell::SiteSpinner(24);
        spinner->setObjectName(QStringLiteral("game-leaderboard-spinner"));
        m_body->addWidget(spinner, 0, Qt::AlignHCenter);
    }
    if (!m_session.boardError().isEmpty()) {
        site_shell::SiteLabel *error =
            text(m_session.boardError(), site_shell::SiteLabel::Tone::Custom, QStringLiteral("game-board-error"));
        error->setColor(errorColour);
    }
    // The note about an empty board needs all three conditions; during a load or after an error,
    // the lack of rows says nothing about the board itself.
    if (!m_session.loadingBoard() && !hasEntries && m_session.boardError().isEmpty())
        text(QStringLiteral("还没有上榜记录"), site_shell::SiteLabel::Tone::Muted, QStringLiteral("game-board-empty"))
            ->setAlignment(Qt::AlignCenter);
    // Without rows there is no list and no pager either.
    if (!hasEntries)
        return;

    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("game-leaderboard-list"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    int position = 0;
    for (const core::Json &entry : entries) {
        ++position;
        const QString user = core::jsonScalarText(core::jsonMember(entry, "userId"));
        // The check for an empty account matters: with nobody signed in, an entry whose userId
        // reads as empty text would otherwise match and be tinted.
        rows->addWidget(new GameLeaderboardRow(entry, position, siteUrl, !signedInAccount.isEmpty() && user == signedInAccount));
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("game-leaderboard-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, and rows shorten their names to fit, so no horizontal
    // scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    scroll->setWidget(list);
    // Position now equals the number of rows. Three rows make the area 180 high; from seven rows
    // on (7 × 60 = 420) it stays at kListHeight and scrolls.
    scroll->setFixedHeight(std::min(position * GameLeaderboardRow::kHeight, kListHeight));
    m_body->addWidget(scroll);

    auto *pager = new QHBoxLayout;
    pager->setContentsMargins(0, 0, 0, 0);
    pager->addStretch(1);
    // The target page is captured by value when the button is made, so it holds only until the
    // next refresh() builds new buttons.
    const auto pageButton = [this, pager](const QString &label, const QString &name, bool enabled, int target) {
        auto *button = new QPushButton(core::siteTranslate(this, label));
        button->setObjectName(name);
        button->setProperty("siteVariant", QStringLiteral("text"));
        button->setCursor(Qt::PointingHandCursor);
        button->setEnabled(enabled);
        connect(button, &QPushButton::clicked, this,
                [this, target] { core::runDetached(m_session.refreshLeaderboard(target), kBoardDropped); });
        pager->addWidget(button);
    };
    const int page = m_session.page();
    const int pages = m_session.totalPages();
    // On page 2 of 5 this button asks for page 1 and the next one for page 3. Both are off during
    // a load, and each is off at its own end of the range, so no page outside it is requested.
    pageButton(QStringLiteral("上一页"), QStringLiteral("game-page-previous"), !m_session.loadingBoard() && page > 1, page - 1);
    auto *where = new site_shell::SiteLabel(QString::number(page) + QStringLiteral(" / ") + QString::number(pages),
                                            site_shell::SiteLabel::Tone::Muted, 14);
    where->setTranslate(false);
    where->setObjectName(QStringLiteral("game-page-number"));
    pager->addWidget(where);
    pageButton(QStringLiteral("下一页"), QStringLiteral("game-page-next"), !m_session.loadingBoard() && page < pages, page + 1);
    pager->addStretch(1);
    auto *pagerHolder = new QWidget;
    pagerHolder->setLayout(pager);
    m_body->addWidget(pagerHolder);
}

// The base class handles the event first, then the icon is redrawn in the new palette's ink.
bool GameLeaderboard::event(QEvent *event)
{
    const bool result = core::SiteCard::event(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    return result;
}

} // namespace games

#include "moc_game_leaderboard.cpp"
