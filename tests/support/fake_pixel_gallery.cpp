/*
 * Answers pixel-art requests from a list of works held in memory. answer() leaves other paths to
 * its caller and picks a branch by method and path segments. Work rows are built by view(), which
 * joins the stored fields with the like count and the viewer's own like. page() filters, sorts and
 * cuts the list, while single works are reached through find(), whose pointer is good only until
 * the list changes. An empty account means a guest, who may read public works but gets 401 for the
 * rest.
 */
#include "fake_pixel_gallery.h"

#include "fake_site.h"

#include <QUrlQuery>

#include <algorithm>

namespace test_support {

namespace {

using core::Json;

const QByteArray kPrefix = "/api/pixel-art";

ScriptedResponse envelope(int status, Json data, const QString &message = {}, std::optional<Json> pagination = {})
{
    Json extra = Json::object();
    if (pagination)
        extra["pagination"] = std::move(*pagination);
    return FakeSite::envelope(status, data, message, extra);
}

} // namespace

// Ids count up and are not given out again after a deletion. likes is a starting count with no
// accounts behind it, so it may exceed the number of likers.
int FakePixelGallery::addWork(const QString &authorId, Json work, int likes)
{
    Work stored;
    stored.id = m_nextId++;
    stored.authorId = authorId;
    stored.fields = std::move(work);
    stored.likes = likes;
    m_works.append(stored);
    return stored.id;
}

Json FakePixelGallery::work(int id) const
{
    for (const Work &work : m_works)
        if (work.id == id)
            return view(work, {});
    return nullptr;
}

FakePixelGallery::Work *FakePixelGallery::find(int id)
{
    for (Work &work : m_works)
        if (work.id == id)
            return &work;
    return nullptr;
}

// Stored fields are copied over the defaults, so a work can bring its own "created_at". The like
// values come last, so fields sent by a client cannot replace them.
Json FakePixelGallery::view(const Work &work, const QString &viewer) const
{
    Json row = Json::object();
    row["id"] = work.id;
    // An author "42" goes out as the number 42, while "abc" stays a string.
    bool numeric = false;
    const int author = work.authorId.toInt(&numeric);
    row["author_id"] = numeric ? Json(author) : Json(core::toUtf8(work.authorId));
    row["author_username"] = "user" + core::toUtf8(work.authorId);
    // The day stays one digit after the "0": id 8 gives 09, id 9 starts again at 01.
    row["created_at"] = "2025-03-0" + std::to_string(1 + work.id % 9) + "T08:00:00.000Z";
    for (auto it = work.fields.begin(); it != work.fields.end(); ++it)
        row[it.key()] = it.value();
    row["likes"] = work.likes;
    row["viewer_liked"] = !viewer.isEmpty() && work.likers.contains(viewer);
    return row;
}

ScriptedResponse FakePixelGallery::page(const RecordedRequest &request, const QString &account, bool own) const
{
    const QUrlQuery query(QString::fromLatin1(request.query()));
    const bool hot = query.queryItemValue(QStringLiteral("sort")) == QLatin1String("hot");
    // A missing or unreadable limit reads as 0 and becomes 1; 200 becomes 50.
    const int limit = std::clamp(query.queryItemValue(QStringLiteral("limit")).toInt(), 1, 50);
    const int offset = std::max(0, query.queryItemValue(QStringLiteral("offset")).toInt());
    QList<Work> works;
    for (const Work &work : m_works)
        if (!own || work.authorId == account)
            works.append(work);
    std::stable_sort(works.begin(), works.end(), [hot](const Work &a, const Work &b) {
        if (hot && a.likes != b.likes)
            return a.likes > b.likes;
        return a.id > b.id;
    });
    Json rows = Json::array();
    // With five works, offset 3 and limit 10 give the last two. An offset past the end gives no
    // rows, but "total" still counts them all.
    for (qsizetype i = offset; i < works.size() && i < offset + limit; ++i)
        rows.push_back(view(works[i], account));
    return envelope(200, std::move(rows), {},
                    Json{{"total", works.size()}, {"limit", limit}, {"offset", offset}});
}

std::optional<ScriptedResponse> FakePixelGallery::answer(const RecordedRequest &request, const QString &account)
{
    const QByteArray path = request.path();
    // The slash is part of the test, so "/api/pixel-artist" is not taken.
    if (path != kPrefix && !path.startsWith(kPrefix + '/'))
        return std::nullopt;
    // The lambda is called at once, so each return inside it, errors included, still reaches the
    // delay below.
    std::optional<ScriptedResponse> response = [&]() -> std::optional<ScriptedResponse> {
        const QList<QByteArray> parts = path.mid(kPrefix.size() + 1).split('/');
        const QByteArray &method = request.method;
        const bool signedIn = !account.isEmpty();
        const auto needAccount = [] { return envelope(401, nullptr, QStringLiteral("请先登录")); };
        const auto missing = [] { return envelope(404, nullptr, QStringLiteral("作品不存在")); };

        if (method == "GET" && parts == QList<QByteArray>{"gallery"})
            return page(request, account, false);
        if (method == "GET" && parts == QList<QByteArray>{"manage"})
            return signedIn ? page(request, account, true) : needAccount();
        if (method == "POST" && path == kPrefix) {
            if (!signedIn)
                return needAccount();
            // Parsing without exceptions turns a broken body into a non-object, which ends in the
            // 400 below.
            Json body = Json::parse(request.body.toStdString(), nullptr, false);
            if (!body.is_object() || core::jsonText(body, "title").trimmed().isEmpty())
                return envelope(400, nullptr, QStringLiteral("作品信息不完整"));
            const int id = addWork(account, body);
            return envelope(200, view(*find(id), account));
        }

        bool numeric = false;
        // The id is the second segment in "manage/7" and the first in "7" or "7/like".
        const int id = parts.value(parts.size() == 2 && parts[0] == "manage" ? 1 : 0).toInt(&numeric);
        Work *work = numeric ? find(id) : nullptr;
        if (method == "GET" && parts.size() == 2 && parts[0] == "manage") {
            if (!signedIn)
                return needAccount();
            // Someone else's work gets the same 404 as a missing one.
            return work && work->authorId == account ? envelope(200, view(*work, account)) : missing();
        }
        if (parts.size() == 1 && method == "GET")
            return work ? envelope(200, view(*work, account)) : missing();
        if (parts.size() == 2 && parts[1] == "like" && method == "POST") {
            if (!signedIn)
                return needAccount();
            if (!work)
                return missing();
            // A repeated like succeeds without counting again: 5 becomes 6 and stays 6.
            if (!work->likers.contains(account)) {
                work->likers.insert(account);
                ++work->likes;
            }
            return envelope(200, view(*work, account));
        }
        if (parts.size() == 1 && (method == "PUT" || method == "DELETE")) {
            if (!signedIn)
                return needAccount();
            if (!work)
                return missing();
            if (work->authorId != account)
                return envelope(403, nullptr, QStringLiteral("只能修改自己的作品"));
            if (method == "DELETE") {
                m_works.removeIf([id](const Work &w) { return w.id == id; });
                return envelope(200, nullptr);
            }
            const Json body = Json::parse(request.body.toStdString(), nullptr, false);
            // Only the keys sent are replaced, so a body with just "title" keeps the drawing.
            for (auto it = body.begin(); it != body.end(); ++it)
                work->fields[it.key()] = it.value();
            return envelope(200, view(*work, account));
        }
        return envelope(404, nullptr, QStringLiteral("接口不存在"));
    }();
    if (response && m_delayMs > 0)
        response->headDelay(m_delayMs);
    return response;
}

} // namespace test_support
