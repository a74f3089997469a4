#pragma once

#include <QList>
#include <QString>

#include <utility>

class QObject;

namespace site_shell {

// Every site page's Chinese title by path, in navigation order.
const QList<std::pair<QString, QString>> &sitePathTitles();
// The title of path in sitePathTitles, or "" when it has none.
QString sitePathTitle(const QString &path);

// The chat channel's title in the language of context ("汐珀聊天室" without one).
QString channelTitle(const QObject *context);

// A site path's label in the language of context: the chat channel's title, a navigation
// catalogue entry, else its page title (or the path itself) translated where the catalogue
// knows it.
QString siteDestinationLabel(const QObject *context, const QString &path);

} // namespace site_shell
