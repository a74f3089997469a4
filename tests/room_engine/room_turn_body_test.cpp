#include "room_send_fixture.h"

#include "fixture_files.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace room_send_test;

namespace {

// The body with the loopback servers' origins (new ports every run) put back to fixed names.
QByteArray portableBody(const Room &room, QByteArray body)
{
    body.replace(room.site.origin().toUtf8(), "http://site.test");
    body.replace(room.provider.origin().toUtf8(), "http://model.test");
    return body;
}

} // namespace

// A whole turn's request as it goes on the wire, byte for byte: a third turn, so the history
// window, the packed reference block and the protocol's message form are all in it. With
// ORVESSA_RECORD_TURN_BODIES set the bodies are written to the fixtures instead.
TEST(RoomTurnBody, ThirdTurnBodyIsTheRecordedOne)
{
    for (const QString &protocol : {QStringLiteral("openai"), QStringLiteral("responses"), QStringLiteral("anthropic"),
                                   QStringLiteral("ollama")}) {
        SCOPED_TRACE(protocol.toStdString());
        Room room;
        RoomController &controller = room.start(room.directSettings(protocol));
        const QStringList said = {QStringLiteral("早上好"), QStringLiteral("今天去哪里？"), QStringLiteral("那就去海边吧")};
        for (int turn = 0; turn < said.size(); ++turn) {
            room.provider.answer(chatPath(protocol),
                                 FakeModelProvider::stream(protocol, {QStringLiteral("第%1次回答").arg(turn + 1)}, {}, 8));
            room.send(said[turn]);
            ASSERT_EQ(controller.error(), QString());
        }
        const QList<test_support::RecordedRequest> requests = room.provider.requests(chatPath(protocol));
        ASSERT_EQ(requests.size(), 3);
        const QByteArray body = portableBody(room, requests.constLast().body);
        const QString fixture = QStringLiteral("turn_bodies/%1.json").arg(protocol);
        if (qEnvironmentVariableIsSet("ORVESSA_RECORD_TURN_BODIES")) {
            QFile file(test_support::fixturePath(fixture));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(body);
            continue;
        }
        EXPECT_EQ(body.toStdString(), test_support::fixtureBytes(fixture).toStdString());
    }
}
