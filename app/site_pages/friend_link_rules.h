#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace site_pages {

// One field of the friend-link form; lengths in UTF-16 code units.
struct FriendLinkLimit
{
    QString field;
    int maxLength = 0;
    // 0 where only the address rules apply.
    int minLength = 0;
    bool required = false;
};

struct FriendLinkLabel
{
    QString field;
    QString label;
};

// The rules of the friend-link application, without state.
class FriendLinkApplication
{
public:
    // The six fields in the order of the draft and of the request body.
    static const QList<FriendLinkLimit> &limits();
    // The form's fields in display order with their labels.
    static const QList<FriendLinkLabel> &labels();
    static std::optional<FriendLinkLimit> limitOf(const QString &field);

    // Trimmed, each run of white space (as JavaScript's \s knows it) made one blank.
    static QString normalizeText(const QString &text);
    // The message for an invalid value, or none.
    static std::optional<QString> validate(const QString &field, const QString &value);
    // The six fields in limits() order: texts normalised, addresses trimmed, missing ones "".
    static core::Json body(const core::Json &fields);
};

// The directory: columns for the available width (one per 360, 1 to 3) and a card's width.
int friendLinkColumns(double width);
double friendLinkCardWidth(double width, int columns);

// The monitor line of a directory record ("在线 · 120ms").
QString friendLinkMonitor(const core::Json &record);
// "已发现回链" or "未发现回链", then " · 检测于 " and the date of the last check.
QString friendLinkBacklink(const core::Json &record);
// The host of the record's "url", or "访问站点" when it does not read.
QString friendLinkVisitLabel(const core::Json &record);
// The review state of one of the account's applications.
QString friendLinkStatusText(const QString &status);

} // namespace site_pages
