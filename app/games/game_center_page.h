#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace core {
class AppContext;
}

namespace site_shell {
class NativeSiteShell;
class SiteListRow;
}

namespace games {

// One game the centre leads to: its site path, its name and line (catalogue texts) and its
// icon (a line drawing's resource path).
struct GameCenterEntry
{
    QString path;
    QString name;
    QString description;
    QString icon;
};

// "/game": the games with a row each that leads to the game's page by its path. Keeps no state.
class GameCenterPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 1280;
    static constexpr int kIconSize = 36;

    static const QList<GameCenterEntry> &entries();

    GameCenterPage(core::AppContext &context, std::function<void(const QString &path)> onNavigate,
                   QWidget *parent = nullptr);

    site_shell::NativeSiteShell *shell() const { return m_shell; }
    // The row of the game at path, or nullptr.
    site_shell::SiteListRow *row(const QString &path) const;

private:
    void refreshTexts();

    site_shell::NativeSiteShell *m_shell = nullptr;
    QList<QPointer<site_shell::SiteListRow>> m_rows;
};

} // namespace games
