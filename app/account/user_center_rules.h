#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace account {

// The lists of the user's own content: "articles", "messages", "bookmarks", "pixel".
const QStringList &contentKinds();
bool isContentKind(const QString &id);

// One entry of the centre's navigation: a tab of the page, or (an id beginning with "/") a
// link to another screen.
struct UserCenterSection
{
    QString group;
    QString id;
    // The navigation label as the site catalogue knows it.
    QString label;
    QString icon;
    QString words;
};
const QList<UserCenterSection> &userCenterSections();

struct UserCenterGroup
{
    QString group;
    QList<UserCenterSection> sections;
};
// The groups whose sections match query (trimmed, any case) in the group text, the shown label
// or the search words; groups left empty are dropped.
QList<UserCenterGroup> filterUserCenterSections(const QString &query,
                                               const std::function<QString(const QString &id)> &labelOf,
                                               const std::function<QString(const QString &group)> &groupText);

// Where a kind's list is fetched; articles get a new path on every fetch. Throws
// core::TypeError for another kind.
QString contentPath(const QString &kind, qint64 nowMicros);
// The rows of a list answer's "data": the list itself or its "items", object members only.
core::Json contentRows(const core::Json &data);

// The list search: query (trimmed, any case) in one of the item's shown members.
bool contentMatches(const core::Json &item, const QString &query);
core::Json filteredContent(const core::Json &rows, const QString &query);

struct ContentPage
{
    static constexpr int kPerPage = 10;
    static constexpr int kMaxPages = 100000;

    int pages = 1;
    // The stored page clamped to 1..pages.
    int shown = 1;
    qsizetype first = 0;
    qsizetype count = 0;
    qsizetype total = 0;

    // "3 / 3 · 共 25 条"
    QString label() const;
};
ContentPage contentPage(qsizetype total, int page);

// The screen an item opens, its editor ("" when the kind has none) and the request path that
// deletes it. Ids go into delete paths as one encoded segment, so an id holding "/" or ".."
// cannot aim the request elsewhere.
QString itemViewPath(const QString &kind, const core::Json &item);
QString itemEditPath(const QString &kind, const core::Json &item);
QString itemDeletePath(const QString &kind, const core::Json &item);

// The first rule a password change breaks, or "".
QString passwordChangeError(const QString &current, const QString &newPassword, const QString &confirmation);

// "has_real_email" true or 1.
bool hasRealEmail(const core::Json &profile);
// The bound accounts of provider, in list order.
core::Json boundAccounts(const core::Json &profile, const QString &provider);

struct OAuthProviderTexts
{
    QString provider;
    QString title;
    QString defaultName;
    QString bind;
    QString unbind;
    QString unlinkPath;
    QString unlinked;
};
const QList<OAuthProviderTexts> &oauthProviders();

// The growth level 1..9 of the "/api/growth/me" data.
int growthLevel(const core::Json &growth);
// The bar's fill 0..1.
double growthProgress(const core::Json &growth);
// The line under the bar; copy gives the centre's texts.
QString growthLine(const core::Json &growth, const std::function<QString(const QString &key)> &copy);

// A counter as a whole number: a number's integer part, else its text read as an integer, else 0.
qint64 wholeNumber(const core::Json &value, qint64 fallback = 0);

struct UserCenterStatistics
{
    qint64 articles = 0;
    qint64 views = 0;
    qint64 bookmarks = 0;
};
UserCenterStatistics userCenterStatistics(const core::Json &articles, const core::Json &bookmarks);

} // namespace account
