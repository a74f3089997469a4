/*
 * Sets up a room controller against a fake site, so that editor tests run real requests with
 * scripted answers. The rig stores the site address, initializes the controller and scripts
 * profiles and categories; a test then signs in, scripts further answers and opens an editor that
 * shares the rig's clock. The draft helpers go to the rig's storage and preferences directly, past
 * the editor, so a test can plant a device copy or count its writes.
 */
#pragma once

#include "articles/editor/native_article_editor.h"
#include "core/failures.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace articles_editor_test {

using core::Json;
using test_support::FakeSite;

inline Json siteUser(int id)
{
    return Json{{"id", id}, {"username", "user" + std::to_string(id)}, {"nickname", ""}, {"avatar", nullptr}};
}

inline Json bodyOf(const test_support::RecordedRequest &request)
{
    return Json::parse(request.body.toStdString());
}

// The room controller over the fake site (accounts 42 and 7), signed in as nobody yet. The site
// answers the profile of each account with the role given (a plain user at first), and the
// categories "随笔", "公告" and "其他".
struct EditorRig : test_support::RoomControllerRig
{
    explicit EditorRig(core::BuildSettings buildSettings = core::buildSettings())
        : RoomControllerRig(std::move(buildSettings))
    {
        site.addAccount(siteUser(42), QStringLiteral("pw42"));
        site.addAccount(siteUser(7), QStringLiteral("pw7"));
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        // Stored before initialize() runs, so the fake site's address is already in place when the
        // controller starts.
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        setRole("42", "user");
        setRole("7", "user");
        site.respond("GET", "/api/article-categories",
                     FakeSite::ok(Json::array({Json{{"id", 1}, {"name", "随笔"}}, Json{{"id", 2}, {"name", "公告"}},
                                               Json{{"id", 3}, {"name", "其他"}}})));
    }

    QString origin() const { return site.origin(); }
    void setRole(const QString &account, const char *role)
    {
        site.respondFor(account, "GET", "/api/user/profile", FakeSite::ok(Json{{"username", "u"}, {"role", role}}));
    }
    void signIn(int id)
    {
        // User name and password follow the accounts made in the constructor: 42 gives user42 with
        // pw42, so ids other than 42 and 7 have no account here.
        const std::string name = std::to_string(id);
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", "user" + name}, {"password", "pw" + name}}));
        // The controller may still be loading when login() ends; this waits until it has settled,
        // or records a failure after 5 seconds.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
    }

    std::unique_ptr<articles::NativeArticleEditor> makeEditor(const QString &route = QStringLiteral("/editor"))
    {
        return std::make_unique<articles::NativeArticleEditor>(controller, route, &clock);
    }
    // A loaded editor.
    std::unique_ptr<articles::NativeArticleEditor> open(const QString &route = QStringLiteral("/editor"))
    {
        auto editor = makeEditor(route);
        test_support::waitFor(editor->initialize());
        return editor;
    }

    QString draftKey(const char *account, const QString &id = QStringLiteral("new")) const
    {
        // Account 42 with the default id gives article-editor:, the origin, then :42:new. An id
        // goes in decoded, so a/b c keeps its slash and space.
        return QStringLiteral("article-editor:") + origin() + u':' + QLatin1String(account) + u':' + id;
    }
    QString localDraft(const QString &key) { return test_support::waitFor(storage.draft(key)); }
    void storeLocalDraft(const QString &key, const QString &text) { test_support::waitFor(storage.saveDraft(key, text)); }
    // Requests to exactly this path.
    qsizetype requestsTo(const QByteArray &path) const
    {
        const QList<test_support::RecordedRequest> all = site.requests(path);
        // Equality keeps a request to /api/articles/summarize out of the count for /api/articles.
        return std::count_if(all.cbegin(), all.cend(), [&](const auto &request) { return request.path() == path; });
    }
    // How often the device copy under key was written.
    qsizetype draftWrites(const QString &key) const { return preferences.writes.count(QStringLiteral("draft.") + key); }
};

class EditorTest : public ::testing::Test, public EditorRig
{
protected:
    // Tests that start signed out or need other build settings use EditorRig directly instead.
    void SetUp() override { signIn(42); }
};

} // namespace articles_editor_test
