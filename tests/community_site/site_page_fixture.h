#pragma once

#include "community/site/site_page.h"
#include "community/site/site_page_state.h"
#include "core/app_context.h"
#include "core/failures.h"
#include "core/window/snack_bar_host.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace community_site_test {

using core::Json;
using test_support::FakeSite;

struct RecordingSnackBars final : core::SnackBarHost
{
    QStringList shown;
    void showSnackBar(const QString &text) override { shown.append(text); }
};

inline Json siteUser(int id)
{
    return Json{{"id", id}, {"username", "user" + std::to_string(id)}, {"nickname", ""}, {"avatar", nullptr}};
}

// A plaza message row in the site's wire form.
inline Json message(int id, const char *createdAt, const char *content, const Json &parent = nullptr, int userId = 7)
{
    return Json{{"id", id},           {"parent_id", parent},   {"content", content},
                {"created_at", createdAt}, {"like_count", 0}, {"user_id", userId},
                {"author", "user" + std::to_string(userId)}};
}

// The room controller over the fake site (accounts 42 and 7, signed out), an application
// context that records navigation, snack bars, sign-in dialogs and clipboard writes, and the
// rig's clock for the page's timers.
struct SitePageRig : test_support::RoomControllerRig
{
    SitePageRig()
    {
        site.addAccount(siteUser(42), QStringLiteral("pw42"));
        site.addAccount(siteUser(7), QStringLiteral("pw7"));
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        context.session = &controller.session();
        context.storage = &storage;
        context.siteClient = &client;
        context.snackBars = &snacks;
        context.onNavigate = [this](const QString &link, bool replace) { navigations.append({link, replace}); };
        context.showSiteLogin = [this](QWidget *) -> QCoro::Task<void> {
            ++logins;
            if (signInOnLogin) {
                // Built apart: a braced JSON initializer inside a coroutine trips GCC 12.
                Json body = Json::object();
                body["username"] = "user" + std::to_string(*signInOnLogin);
                body["password"] = "pw" + std::to_string(*signInOnLogin);
                co_await controller.login(QStringLiteral("/api/auth/login"), std::move(body));
            }
        };
        site.community().setArticlePage(1, Json::array());
    }

    void signIn(int id)
    {
        const std::string name = std::to_string(id);
        test_support::waitFor(
            controller.login(QStringLiteral("/api/auth/login"), Json{{"username", "user" + name}, {"password", "pw" + name}}));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
    }

    std::unique_ptr<community::SitePageState> open(const QString &path, bool start = true)
    {
        community::SitePageOptions options;
        options.clock = &clock;
        options.copyText = [this](QString text) -> QCoro::Task<void> {
            if (copyDelay.count())
                co_await QCoro::sleepFor(copyDelay);
            if (failCopy)
                throw core::ApiFailure(QStringLiteral("剪贴板不可用"));
            copied.append(text);
        };
        auto state = std::make_unique<community::SitePageState>(context, controller, path, options);
        if (start)
            state->start();
        return state;
    }

    // Waits until a load of state has ended, extras included.
    static bool settle(community::SitePageState &state)
    {
        QSignalSpy settled(&state, &community::SitePageState::loadSettled);
        return settled.wait(5000);
    }
    std::unique_ptr<community::SitePageState> openSettled(const QString &path)
    {
        auto state = open(path, false);
        // A load that fails before its first wait ends inside start().
        QSignalSpy settled(state.get(), &community::SitePageState::loadSettled);
        state->start();
        EXPECT_TRUE(!settled.isEmpty() || settled.wait(5000)) << path.toStdString();
        return state;
    }

    // The site paths of the requests so far, the uncached read form turned back.
    QStringList sitePaths(const QByteArray &method = "GET") const
    {
        QStringList paths;
        for (const test_support::RecordedRequest &request : site.requests()) {
            if (request.method != method)
                continue;
            const QByteArray path = test_support::FakeCommunitySite::sitePath(request);
            const QByteArray query = request.query();
            paths.append(QString::fromLatin1(query.isEmpty() ? path : path + '?' + query));
        }
        return paths;
    }
    QString draft(const QString &key) { return test_support::waitFor(storage.draft(key)); }
    void storeDraft(const QString &key, const QString &text) { test_support::waitFor(storage.saveDraft(key, text)); }

    core::AppContext context;
    RecordingSnackBars snacks;
    QList<std::pair<QString, bool>> navigations;
    QStringList copied;
    bool failCopy = false;
    // How long the clipboard takes to take a copy.
    std::chrono::milliseconds copyDelay{0};
    int logins = 0;
    std::optional<int> signInOnLogin;
};

// The route's page inside a window of its own, for the route views' tests.
class SitePageWindowTest : public ::testing::Test, public SitePageRig
{
protected:
    void SetUp() override { core::AppContext::install(&window, &context); }
    void TearDown() override
    {
        delete page;
        core::AppContext::install(&window, nullptr);
    }

    // Opens path (closing the page open before) and waits for its first load.
    community::SitePage &open(const QString &path, int width = 1280)
    {
        delete page;
        community::SitePageOptions options;
        options.clock = &clock;
        options.copyText = [this](QString text) -> QCoro::Task<void> {
            if (failCopy)
                throw core::ApiFailure(QStringLiteral("剪贴板不可用"));
            copied.append(text);
            co_return;
        };
        page = new community::SitePage(context, controller, path, options, &window);
        QSignalSpy settled(&page->state(), &community::SitePageState::loadSettled);
        window.resize(width, 820);
        page->resize(width, 820);
        window.show();
        page->show();
        EXPECT_TRUE(settled.wait(5000)) << path.toStdString();
        return *page;
    }
    template <typename T = QWidget>
    T *named(const QString &name) const
    {
        return page->findChild<T *>(name);
    }
    // The label's text, "<none>" without such a label.
    QString text(const QString &name) const
    {
        const QLabel *label = named<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    QWidget window;
    community::SitePage *page = nullptr;
};

} // namespace community_site_test
