/*
 * Puts a live composer on a bare page for tests. A test calls open(), which starts the room and
 * then hands over to build() for the page, its services and the composer. The page owns the
 * composer, and both belong to the fixture, so they are destroyed before the room base whose
 * controller the composer uses.
 */
#pragma once

#include "core/app_context.h"
#include "core/window/snack_bar_host.h"
#include "fake_desktop_services.h"
#include "room_screens/composer/room_composer.h"
#include "room_screens/composer/room_composer_field.h"
#include "room_send_fixture.h"

#include <QTest>
#include <QWidget>

#include <memory>

namespace composer_tests {

// The page around the composer: it records the notices and offers the fake open dialog.
class Page : public QWidget, public core::SnackBarHost
{
public:
    void showSnackBar(const QString &text) override { notices.append(text); }
    QStringList notices;
};

class ComposerTest : public ::testing::Test, public room_send_test::Room
{
protected:
    // The composer on a started room (direct provider unless settings are given).
    room_screens::RoomComposer &open(const core::RoomSettings &settings, room_screens::RoomComposerOptions options = {})
    {
        start(settings);
        return build(std::move(options));
    }
    room_screens::RoomComposer &open(room_screens::RoomComposerOptions options = {})
    {
        return open(directSettings(), std::move(options));
    }
    // Needs a started room, since it dereferences the controller. A second call replaces the page
    // and deletes the earlier composer with it, so older references dangle.
    room_screens::RoomComposer &build(room_screens::RoomComposerOptions options)
    {
        page = std::make_unique<Page>();
        platform::PlatformServices services;
        services.fileDialogs = dialogs;
        auto *app = new core::AppContext(page.get());
        app->services = services;
        core::AppContext::install(page.get(), app);
        composer = new room_screens::RoomComposer(*controller, std::move(options), page.get());
        page->resize(640, 400);
        // The page has no layout, so the composer is sized by hand.
        composer->resize(640, 160);
        page->show();
        return *composer;
    }
    room_screens::RoomComposerField &field() { return *composer->field(); }
    // Keeps events running while it polls; returns false if the time runs out.
    bool waitUntil(const std::function<bool()> &done, int ms = 5000) { return QTest::qWaitFor(done, ms); }
    void answerOneReply() { provider.answer("/v1/chat/completions", room_send_test::FakeModelProvider::stream("openai", {QStringLiteral("好的。")})); }

    // Read in build(), so swap in another fake before opening.
    std::shared_ptr<platform::FileDialogs> dialogs = std::make_shared<platform_fakes::FakeFileDialogs>();
    std::unique_ptr<Page> page;
    room_screens::RoomComposer *composer = nullptr;
};

} // namespace composer_tests
