#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace site_shell {

// One destination or action of a navigation list: its key (a site path, or an action word such
// as "search" or "language:en"), its Chinese label (shown translated) and its site icon.
struct SiteNavEntry
{
    QString key;
    QString label;
    QString icon;
};

struct SiteNavGroup
{
    QString title;
    QList<SiteNavEntry> entries;
};

// Extra entries a menu appends to its account group, key and label, in order.
using SiteExtraEntries = QList<std::pair<QString, QString>>;

// A destination of the desktop row with its literal label per language.
struct SiteDesktopDestination
{
    QString path;
    // The label's catalogue key.
    QString key;

    QString label(const QString &language) const;
};

const QList<SiteDesktopDestination> &desktopDestinations();

// The explore menu's groups; an entry's label there is found by key (see exploreEntryLabel), so
// only the icons are given.
const QList<SiteNavGroup> &exploreGroups();
// The administrator entries the explore menu appends to its account group.
const QList<SiteNavEntry> &exploreAdministratorEntries();
// The icon of an extra entry of the explore menu.
QString exploreExtraIcon(const QString &key);

// The five destinations of the dock, also the primary entries of the mobile panel.
const QList<SiteNavEntry> &dockDestinations();
// The dock's sixth item.
const SiteNavEntry &dockMoreEntry();
// The groups of the mobile panel's explore view.
const QList<SiteNavGroup> &panelGroups();

// The path part of a route name read as an address; none when it does not read as one.
std::optional<QString> navigationPath(const QString &currentPath);

// Whether a mobile panel entry is active on currentPath: its key is the path part, or the path
// lies under the key's section ("/room/...", "/articles/..." and "/editor" for "/stage",
// "/wiki/...").
bool mobileEntryActive(const QString &currentPath, const QString &key);

} // namespace site_shell
