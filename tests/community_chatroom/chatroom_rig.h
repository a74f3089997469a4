/*
 * Gives the chatroom session tests a fake site to talk to, the JSON that site answers with, and a
 * view of the requests it received. The JSON builders make messages and snapshots, queueSync hands
 * them out as poll answers, and chatRequests and waitForRequests look at what a session asked for.
 * Nobody is signed in at the start, so tests about members call signIn themselves. An opened
 * session uses the rig's controller session and clock, so the rig has to be declared before the
 * session and destroyed after it.
 */
#pragma once

#include "community/chatroom/chatroom_session.h"
#include "room_controller_rig.h"
#include "test_pictures.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace chatroom_test {

// Writes a one-colour WEBP at path (relative to the "assets" folder) under bundle, for tests
// that point ORVESSA_ASSET_ROOT there.
inline bool bundlePicture(const QTemporaryDir &bundle, const QString &path, QSize size, QColor colour)
{
    // Opening a file for writing doesn't create missing folders, so the parent folders come first.
    if (!QDir(bundle.path()).mkpath(QFileInfo(path).path()))
        return false;
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QFile file(bundle.filePath(path));
    // write() gives -1 on an error and 0 for an empty encoding; the comparison turns both into
    // false.
    return file.open(QIODevice::WriteOnly) && file.write(test_support::encodedPicture(picture, "WEBP", 100)) > 0;
}

using core::Json;
using test_support::FakeSite;

inline Json siteUser(int id, const char *role = "user")
{
    return Json{{"id", id}, {"username", "user" + std::to_string(id)}, {"nickname", ""}, {"avatar", nullptr}, {"role", role}};
}

inline Json chatMessage(qint64 id, const Json &extra = Json::object())
{
    // createdAt grows with the id, so a higher id is also a later message: id 5 gets
    // 1741064767094.
    Json message{{"id", id}, {"content", "m" + std::to_string(id)}, {"userId", 7}, {"createdAt", 1'741'064'767'089 + id}};
    // A key in extra replaces the default of the same name, so {"content", "edited"} wins over
    // "m8"; other keys are added.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        message[it.key()] = it.value();
    return message;
}

inline Json snapshot(const std::vector<qint64> &ids, bool hasOlder, const Json &extra = Json::object())
{
    Json messages = Json::array();
    for (qint64 id : ids)
        messages.push_back(chatMessage(id, extra));
    return Json{{"type", "snapshot"}, {"messages", messages}, {"hasOlder", hasOlder}};
}

// The room controller over the fake site (member 42, member 7, administrator 9; signed out) and
// the chatroom on it.
struct ChatroomRig : test_support::RoomControllerRig
{
    explicit ChatroomRig(core::BuildSettings build = core::buildSettings())
        : RoomControllerRig(std::move(build))
    {
        // User name and password are both built from the id, and signIn rebuilds the same pair: 42
        // gives "user42" and "pw42".
        site.addAccount(siteUser(42), QStringLiteral("pw42"));
        site.addAccount(siteUser(7), QStringLiteral("pw7"));
        site.addAccount(siteUser(9, "admin"), QStringLiteral("pw9"));
        // The fake site's address must be in storage before initialize(), so that the controller
        // starts out pointing at it.
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
    }

    void signIn(int id)
    {
        const std::string name = std::to_string(id);
        test_support::waitFor(
            controller.login(QStringLiteral("/api/auth/login"), Json{{"username", "user" + name}, {"password", "pw" + name}}));
        // The login task may finish while the controller is still loading; waiting here lets tests
        // act on a settled identity.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
    }

    std::unique_ptr<community::ChatroomSession> open(std::optional<QString> channel = {})
    {
        return std::make_unique<community::ChatroomSession>(controller.session(), channel, clock);
    }

    test_support::FakeChatroom &chatroom() { return site.chatroom(); }

    // The requests so far whose path starts with "/api/chatroom/" + suffix.
    QList<test_support::RecordedRequest> chatRequests(const QByteArray &suffix, const QByteArray &method = "GET") const
    {
        // The site's log is selected by path alone, so the method is filtered here. Order is kept,
        // which lets tests read at(1) as the second request.
        QList<test_support::RecordedRequest> found;
        for (const test_support::RecordedRequest &request : site.requests("/api/chatroom/" + suffix)) {
            if (request.method == method)
                found.append(request);
        }
        return found;
    }
    bool waitForRequests(const QByteArray &suffix, int count, const QByteArray &method = "GET")
    {
        // Passes as soon as there are at least count requests, so it can't show that there were
        // too many. Tests that need an exact number compare chatRequests().size() instead.
        return QTest::qWaitFor([&] { return chatRequests(suffix, method).size() >= count; }, 5000);
    }
    // Queues sync answers for channel, used in order (the last repeats).
    void queueSync(const QString &channel, const Json &packets, const QString &cursor = QStringLiteral("c"))
    {
        site.http().respond("GET", "/api/chatroom/" + channel.toUtf8() + "/sync",
                            FakeSite::ok(Json{{"cursor", core::toUtf8(cursor)}, {"packets", packets}}));
    }
};

inline std::vector<qint64> idsOf(const community::ChatroomSession &session)
{
    return session.messageIds();
}

} // namespace chatroom_test
