#pragma once

#include "core/appearance/site_card.h"
#include "core/json.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace site_shell {
class SiteAvatar;
class SiteLabel;
}

namespace games {

class GameSession;

// A score as decimal digits with "," between groups of three from the right.
QString formatGameNumber(qint64 value);
// The score line: this run's score, the best and, from rank 1 on, "#" and the rank.
QString gameScoreLine(const QObject *context, qint64 score, qint64 best, qint64 rank);

// One leaderboard row: rank, avatar, name cut to the width, score; the signed-in account's row
// tinted in the primary colour.
class GameLeaderboardRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 60;

    GameLeaderboardRow(const core::Json &entry, int position, const QString &siteUrl, bool selected,
                       QWidget *parent = nullptr);

    const QString &rankText() const { return m_rank; }
    const QString &name() const { return m_name; }
    const QString &scoreText() const { return m_score; }
    bool selected() const { return m_selected; }
    site_shell::SiteAvatar *avatar() const { return m_avatar; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_rank;
    QString m_name;
    QString m_score;
    bool m_selected;
    site_shell::SiteAvatar *m_avatar;
};

// The runner page's leaderboard card. Its score line follows the session on its own, so a score
// reported every frame redraws that line only; the rest is rebuilt by refresh().
class GameLeaderboard : public core::SiteCard
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> signIn;
    };

    static constexpr int kListHeight = 420;

    GameLeaderboard(GameSession &session, QString siteUrl, Actions actions, QWidget *parent = nullptr);

    // Rebuilds everything but the score line from the session; signedInAccount is the id of
    // the signed-in account, empty when nobody is signed in.
    void refresh(const QString &signedInAccount, const QString &siteUrl);

    QLabel *scoreLine() const { return m_scoreLine; }
    QToolButton *refreshButton() const { return m_refresh; }
    QList<GameLeaderboardRow *> rows() const;

protected:
    bool event(QEvent *event) override;

private:
    void refreshScoreLine();
    void refreshIcons();

    GameSession &m_session;
    Actions m_actions;
    QString m_siteUrl;
    QString m_account;
    QLabel *m_scoreLine = nullptr;
    QToolButton *m_refresh = nullptr;
    QVBoxLayout *m_body = nullptr;
};

} // namespace games
