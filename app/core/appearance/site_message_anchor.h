#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace core {

// The message a location fragment points at: "msg-<digits>" on "/plaza", "comment-<digits>"
// on an article ("/articles/...").
struct SiteMessageAnchor
{
    QString id;

    // fragment is given without "#".
    static std::optional<SiteMessageAnchor> parse(const QString &path, const QString &fragment);

    bool operator==(const SiteMessageAnchor &) const = default;
};

// Where a plaza message lies: its thread, that thread's page (8 threads a page, from 1) and
// whether the message is a reply inside the thread.
struct SiteAnchorLocation
{
    QString id;
    int page = 1;
    bool reply = false;

    bool operator==(const SiteAnchorLocation &) const = default;
};

// Looks for messageId among the threads (objects with "id" and an optional "replies" list),
// in order, each thread before its replies.
std::optional<SiteAnchorLocation> findSiteMessageAnchor(const Json &threads, const QString &messageId);

} // namespace core
