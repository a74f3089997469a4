/*
 * Starts the whole application over a fake site and gives the editor tests a short way to a loaded
 * page. A test builds EditorApp, normally calls signIn, and then open, which navigates and polls
 * until the editor has loaded. The free functions below then set the body's text and selection and
 * read back what the widget and the editor hold. Replies a test needs beyond those of the
 * constructor have to be registered before the page asks for them.
 */
#pragma once

#include "app_harness.h"
#include "articles/editor/editor_body_field.h"
#include "articles/editor/editor_page.h"
#include "articles/editor/editor_toolbar.h"
#include "articles/editor/native_article_editor.h"
#include "core/app_context.h"
#include "core/page_registry.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "top_level_dialogs.h"
#include "wait_for.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace articles_editor_page_test {

using core::Json;
using test_support::FakeSite;

// The application as it starts, with bare widgets for the room and the site pages the editor
// leaves for, over a site that knows accounts 42 and 7 and the categories "随笔", "公告" and "其他".
class EditorApp : public test_support::AppHarness
{
public:
    explicit EditorApp(QSize size = QSize(1280, 820)) : AppHarness(options(), size)
    {
        for (int id : {42, 7}) {
            // Names and passwords follow from the id, as in "user42" with "pw42". signIn builds
            // the same strings, so the two places must change together.
            const std::string name = std::to_string(id);
            site.addAccount(Json{{"id", id}, {"username", "user" + name}, {"nickname", ""}, {"avatar", nullptr}},
                            QStringLiteral("pw") + QString::number(id));
            site.respondFor(QString::number(id), "GET", "/api/user/profile", FakeSite::ok(Json{{"role", "user"}}));
        }
        site.respond("GET", "/api/article-categories",
                     FakeSite::ok(Json::array({Json{{"name", "随笔"}}, Json{{"name", "公告"}}, Json{{"name", "其他"}}})));
        // An ASSERT cannot be used in a constructor because it returns from the function; a
        // timeout here is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !room().isLoading(); }, 5000));
    }

    // Waits for the login and then for the room to settle. A second call with another id changes
    // the account of the running application.
    void signIn(int id = 42)
    {
        const std::string name = std::to_string(id);
        test_support::waitFor(room().login(QStringLiteral("/api/auth/login"),
                                           Json{{"username", "user" + name}, {"password", "pw" + name}}));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !room().isLoading(); }, 5000));
    }

    core::AppContext &context() const;

    // The editor page of the route once its editor has loaded.
    articles::EditorPage *open(const QString &route = QStringLiteral("/editor"))
    {
        context().navigate(route);
        articles::EditorPage *page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Until the route has been built the current page may be another type, for which
                // the cast gives null and the polling goes on. After a timeout the result can
                // still be null, so tests check it.
                page = qobject_cast<articles::EditorPage *>(navigator()->currentPage());
                return page && !page->editor().isLoading();
            },
            5000));
        QTest::qWait(10);
        return page;
    }

    QString currentRoute() const
    {
        const auto route = navigator()->currentRoute();
        return route ? route->name : QString();
    }

private:
    // Static because it runs as an argument to the base constructor, before there is an object to
    // call it on.
    static shell::StartOptions options()
    {
        shell::StartOptions options;
        options.registerPages = [](core::PageRegistry &registry, const shell::RunObjects &) {
            for (const char *name : {"RoomPage", "SitePage"}) {
                // The name is captured by value: the factory runs after the loop has ended. It
                // points to a literal, which stays valid.
                registry.add(QString::fromLatin1(name), [name](core::AppContext &, const core::SiteRoute &) {
                    auto *page = new QWidget;
                    page->setObjectName(QString::fromLatin1(name));
                    return page;
                });
            }
        };
        return options;
    }
};

inline core::AppContext &EditorApp::context() const
{
    return root()->context();
}

// Puts the body back to text with the selection [base, extent), as if the user had selected it.
inline void selectInBody(articles::EditorPage &page, const QString &text, int base, int extent)
{
    articles::TextEditingValue value;
    value.text = text;
    value.selectionBase = base;
    value.selectionExtent = extent;
    page.bodyField()->setFocus();
    page.bodyField()->apply(value);
}

inline QString selectedInBody(const articles::EditorPage &page)
{
    // QTextCursor marks a break between blocks with U+2029, not "\n", and would not match the
    // expected literals.
    return page.bodyField()->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

// Reads the editor's copy of the body instead of the widget's, so a test can show that the two
// agree.
inline QString contentField(const articles::EditorPage &page)
{
    return page.editor().fieldText("content");
}

} // namespace articles_editor_page_test
