#pragma once

#include "core/json.h"
#include "loopback_http_server.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace test_support {

// The site's pixel-art gallery in its wire form, kept in memory: the public pages and the
// signed-in user's own pages ("/api/pixel-art/gallery", "/api/pixel-art/manage", each with
// "sort", "limit", "offset" and a "pagination" beside "data"), one work for editing
// ("/api/pixel-art/manage/<id>", own works only) or viewing ("/api/pixel-art/<id>"), publishing
// (POST "/api/pixel-art"), updating and deleting one's own works (PUT and DELETE
// "/api/pixel-art/<id>") and likes (POST "/api/pixel-art/<id>/like", seen as "viewer_liked").
// Ids are numbers; "hot" orders by likes, "latest" by id, both newest first on ties.
class FakePixelGallery
{
public:
    // A work as the site stores it; returns its id. work holds the drawing fields and "title".
    int addWork(const QString &authorId, core::Json work, int likes = 0);
    // The stored work with that id, without the viewer's fields; null when there is none.
    core::Json work(int id) const;
    int count() const { return int(m_works.size()); }
    // Every answer waits this long before it starts (0 by default).
    void setDelay(int ms) { m_delayMs = ms; }

    // The answer to a request under "/api/pixel-art" of account ("" for a guest), or none for
    // another path.
    std::optional<ScriptedResponse> answer(const RecordedRequest &request, const QString &account);

private:
    struct Work
    {
        int id = 0;
        QString authorId;
        core::Json fields;
        int likes = 0;
        QSet<QString> likers;
    };

    core::Json view(const Work &work, const QString &viewer) const;
    ScriptedResponse page(const RecordedRequest &request, const QString &account, bool own) const;
    Work *find(int id);

    QList<Work> m_works;
    int m_nextId = 1;
    int m_delayMs = 0;
};

} // namespace test_support
