/*
 * Checks sharing a turn as a picture and a link, from the card that draws the exchange to the
 * dialog that publishes, revokes or saves it. A rig signs a room in against a fake site, scripts
 * the site's answers and opens dialogs whose stored record has been restored. Publishing uploads
 * the card first and then creates the share with the returned asset id; the result is kept as a
 * draft for that scope and turn. The tests read the recorded requests, the dialog's widgets and
 * the stored draft. Saving the picture goes through a fake file dialog instead of the site.
 */
#include "core/app_context.h"
#include "fake_desktop_services.h"
#include "room_screens/actions/room_share_card.h"
#include "room_screens/actions/room_share_dialog.h"
#include "room_screens/actions/room_share_record.h"
#include "room_engine/room_workspace.h"
#include "room_send_fixture.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using room_screens::RoomShareDialog;
using room_screens::RoomShareRecord;
using Operation = RoomShareDialog::Operation;
using test_support::FakeSite;

namespace {

// The time is fixed, so the card shows the same moment on each run. A pending turn is one the site
// has not stored yet.
core::ChatTurn turnOf(const QString &id, bool pending = false)
{
    core::ChatTurn::Fields f;
    f.id = id;
    f.user = QStringLiteral("今天去湖边吗？");
    f.assistant = QStringLiteral("好呀，我们傍晚去看日落。");
    f.createdAt = core::DateTimeValue::utcFromMicroseconds(room_send_test::kNowMicros);
    f.pending = pending;
    return core::ChatTurn(f);
}

// A signed-in room (account 42) whose device history holds turns, and the site's answers for
// the picture upload and the share.
struct ShareRig
{
    room_send_test::Room room;
    // Points into room, which owns the controller; it is set at the end of the constructor.
    room_engine::RoomController *controller = nullptr;

    // refuseUploads: the site refuses to store turns (it is down for maintenance).
    explicit ShareRig(QList<core::ChatTurn> history = {}, bool refuseUploads = false)
    {
        // The refusal is in place before signing in and starting, so no early synchronisation can
        // store the turn and clear its pending mark.
        if (refuseUploads)
            room.site.respond("POST", "/api/room/chat/turn", FakeSite::failure(503, QStringLiteral("维护中")));
        room.signIn();
        const QString scope = room.site.origin() + QStringLiteral(":42");
        // The history has to be saved before room.start below, because the controller reads it as
        // it starts.
        test_support::waitFor(room.storage.saveHistory(scope, history));
        room.site.respond("POST", "/api/assets", FakeSite::ok(core::Json{{"id", "asset-9"}, {"url", "/a/9.png"}}));
        // The key holds a space and a slash on purpose: it only fits into a URL path when it is
        // percent-encoded.
        room.site.respond("POST", "/api/room/shares",
                          FakeSite::ok(core::Json{{"shareKey", "k 1/2"}, {"path", "/room/shared/k1"}}));
        // "k 1/2" encoded as one path segment: the space becomes %20 and the slash %2F, giving
        // k%201%2F2. An unencoded slash would split the key into two segments.
        room.site.respond("DELETE", "/api/room/shares/k%201%2F2", FakeSite::ok());
        controller = &room.start(room.directSettings());
    }

    // Read from the controller at each call, so after a logout it no longer names account 42.
    QString scope() const { return controller->scope(); }
    QString stored(const QString &turnId) { return room.draft(room_screens::roomShareDraftKey(scope(), turnId)); }
    std::unique_ptr<RoomShareDialog> open(const core::ChatTurn &turn)
    {
        auto dialog = std::make_unique<RoomShareDialog>(*controller, turn);
        dialog->show();
        // The stored record is loaded by a coroutine. Waiting for it means that a test sees the
        // title, link and buttons as restored.
        test_support::waitFor(dialog->restore());
        return dialog;
    }
};

core::Json bodyOf(const test_support::RecordedRequest &request)
{
    return core::Json::parse(request.body.toStdString());
}

} // namespace

TEST(RoomShareDialogTest, PublishUploadsThePictureThenCreatesTheShareAndKeepsTheLink)
{
    const core::ChatTurn turn = turnOf(QStringLiteral("t-1"));
    ShareRig rig;
    // The site already knows this turn, although the device history is empty, so nothing has to be
    // synchronised before the upload.
    rig.room.site.addTurn(QStringLiteral("42"), turn);
    auto dialog = rig.open(turn);
    dialog->titleField()->setText(QStringLiteral("  湖边的傍晚  "));
    // The card trims the title: the two spaces on either side are gone, and the same trimmed text
    // is expected in the requests below.
    EXPECT_EQ(dialog->card()->title(), QStringLiteral("湖边的傍晚"));

    test_support::waitFor(dialog->run(Operation::Publish));
    EXPECT_EQ(dialog->message(), QString());

    const auto uploads = rig.room.site.requests("/api/assets");
    ASSERT_EQ(uploads.size(), 1);
    const core::Json asset = bodyOf(uploads[0]);
    QStringList keys;
    for (const auto &item : asset.items())
        keys.append(QString::fromStdString(item.key()));
    // Compares the order of the keys as well as their names, so the upload body has to be built in
    // this sequence.
    EXPECT_EQ(keys, (QStringList{"dataUrl", "fileName", "mimeType", "alt", "storage", "collection"}));
    const std::string dataUrl = asset["dataUrl"];
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(dataUrl.substr(0, prefix.size()), prefix);
    // Takes the payload after the prefix and decodes it back into an image, which proves that a
    // readable PNG was sent.
    const QImage picture = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(dataUrl.substr(prefix.size()))), "PNG");
    // The card is rendered at twice its widget size in both directions, four pixels for each one
    // on screen.
    EXPECT_EQ(picture.size(), dialog->card()->size() * 2);
    EXPECT_EQ(asset["fileName"], "room-t-1.png");
    EXPECT_EQ(asset["mimeType"], "image/png");
    EXPECT_EQ(asset["alt"], "湖边的傍晚");
    EXPECT_EQ(asset["storage"], "auto");
    EXPECT_EQ(asset["collection"], "share-card");

    const auto shares = rig.room.site.requests("/api/room/shares");
    ASSERT_EQ(shares.size(), 1);
    // The share belongs to the account, so the request has to carry the session cookie.
    EXPECT_GT(shares[0].headerValues("Cookie").size(), 0);
    const core::Json share = bodyOf(shares[0]);
    // Comparing the dumped text makes an extra or missing field fail too. The asset id is the one
    // the upload answered with, which ties the two requests together in order.
    EXPECT_EQ(core::jsonDump(share), core::jsonDump(core::Json{{"turnId", "t-1"},
                                                               {"title", "湖边的傍晚"},
                                                               {"ogImageAssetId", "asset-9"},
                                                               {"scene", rig.controller->workspace().world()}}));

    // The site answers with a path only; the link is that path put behind the site's origin.
    const QString link = rig.room.site.origin() + QStringLiteral("/room/shared/k1");
    EXPECT_EQ(dialog->record().link, link);
    EXPECT_EQ(dialog->linkLabel()->text(), link);
    // A published title is fixed. The field opens again only after the share has been revoked.
    EXPECT_FALSE(dialog->titleField()->isEnabled());
    EXPECT_TRUE(dialog->publishButton()->isHidden());
    EXPECT_FALSE(dialog->copyButton()->isHidden());
    // The draft is compared as raw text, so the key names and their order are part of what must
    // stay readable later. The share key is stored unencoded.
    EXPECT_EQ(rig.stored(QStringLiteral("t-1")),
              QStringLiteral(R"({"shareKey":"k 1/2","link":"%1","title":"湖边的傍晚"})").arg(link));
}

TEST(RoomShareDialogTest, ATurnStillPendingAfterSyncFailsBeforeAnyUpload)
{
    const core::ChatTurn turn = turnOf(QStringLiteral("t-2"), true);
    ShareRig rig({turn}, true);
    // The refused upload must have left the turn pending; otherwise the test would pass through
    // the ordinary path.
    ASSERT_TRUE(rig.controller->history().first().isPending());
    // Starting the room may already have tried to send the turn. Only an increase over this number
    // shows that publishing tried again.
    const qsizetype tries = rig.room.site.requests("/api/room/chat/turn").size();
    auto dialog = rig.open(turn);
    test_support::waitFor(dialog->run(Operation::Publish));
    EXPECT_EQ(dialog->message(), QStringLiteral("请先完成对话同步"));
    EXPECT_GT(rig.room.site.requests("/api/room/chat/turn").size(), tries) << "it tried to synchronise first";
    EXPECT_TRUE(rig.room.site.requests("/api/assets").isEmpty());
    EXPECT_FALSE(dialog->isBusy());
    // A failed attempt leaves no record behind, so the next dialog for this turn starts fresh.
    EXPECT_EQ(rig.stored(QStringLiteral("t-2")), QString());
}

TEST(RoomShareDialogTest, RefusalsBeforeTheSiteIsAsked)
{
    const core::ChatTurn turn = turnOf(QStringLiteral("t-3"));
    ShareRig rig;
    auto dialog = rig.open(turn);
    // Three spaces trim to nothing, which counts as no title at all.
    dialog->titleField()->setText(QStringLiteral("   "));
    test_support::waitFor(dialog->run(Operation::Publish));
    EXPECT_EQ(dialog->message(), QStringLiteral("请填写分享标题"));

    // Another account now: the dialog's owner is gone for good.
    dialog->titleField()->setText(QStringLiteral("标题"));
    // The dialog was opened for account 42. After the logout it must refuse, even though its title
    // is valid now.
    test_support::waitFor(rig.controller->logout());
    test_support::waitFor(dialog->run(Operation::Publish));
    EXPECT_EQ(dialog->message(), QStringLiteral("账号已切换，请重新打开分享"));
    EXPECT_TRUE(rig.room.site.requests("/api/assets").isEmpty());

    // Signed out from the start.
    auto guest = rig.open(turn);
    test_support::waitFor(guest->run(Operation::Publish));
    EXPECT_EQ(guest->message(), QStringLiteral("请登录并联网后创建分享链接"));
}

TEST(RoomShareDialogTest, AStoredShareIsRestoredAndRevokedWithItsEncodedKey)
{
    const core::ChatTurn turn = turnOf(QStringLiteral("t-4"));
    ShareRig rig;
    const QString link = rig.room.site.origin() + QStringLiteral("/room/shared/k1");
    // Written before the dialog opens, because restore reads the draft while opening.
    test_support::waitFor(rig.room.storage.saveDraft(room_screens::roomShareDraftKey(rig.scope(), QStringLiteral("t-4")),
                                                     QStringLiteral(R"({"shareKey":"k 1/2","link":"%1","title":"旧标题"})").arg(link)));
    auto dialog = rig.open(turn);
    EXPECT_EQ(dialog->record(), (RoomShareRecord{QStringLiteral("k 1/2"), link, QStringLiteral("旧标题")}));
    EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("旧标题"));
    EXPECT_FALSE(dialog->titleField()->isEnabled());
    EXPECT_FALSE(dialog->revokeButton()->isHidden());
    EXPECT_TRUE(dialog->publishButton()->isHidden());

    test_support::waitFor(dialog->run(Operation::Revoke));
    EXPECT_EQ(dialog->message(), QString());
    const auto deletes = rig.room.site.requests("/api/room/shares/");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].method, "DELETE");
    // The raw path is compared, so a key that was sent unencoded or encoded twice fails here.
    EXPECT_EQ(deletes[0].path(), "/api/room/shares/k%201%2F2");
    EXPECT_TRUE(dialog->titleField()->isEnabled());
    EXPECT_FALSE(dialog->publishButton()->isHidden());
    // Revoking empties the key and the link but keeps the record, so the old title is offered
    // again for the next share.
    EXPECT_EQ(rig.stored(QStringLiteral("t-4")), QStringLiteral(R"({"shareKey":"","link":"","title":"旧标题"})"));
}

TEST(RoomShareDialogTest, StoredRecordsDecodeLenientlyButNotFromBrokenText)
{
    const core::ChatTurn turn = turnOf(QStringLiteral("t-5"));
    ShareRig rig;
    const QString key = room_screens::roomShareDraftKey(rig.scope(), QStringLiteral("t-5"));
    test_support::waitFor(rig.room.storage.saveDraft(key, QStringLiteral("{not json")));
    auto broken = rig.open(turn);
    EXPECT_EQ(broken->message(), QStringLiteral("上次分享记录读取失败，可重新创建链接"));
    // A broken record must not block the user: a new link can be created over it.
    EXPECT_TRUE(broken->publishButton()->isEnabled());

    // This is valid JSON but not an object. It counts as no record and gives no message, unlike
    // the text above, which does not parse.
    test_support::waitFor(rig.room.storage.saveDraft(key, QStringLiteral("[1,2]")));
    auto list = rig.open(turn);
    EXPECT_EQ(list->message(), QString());
    EXPECT_EQ(list->record(), RoomShareRecord());

    // A number is taken as text, so 7 becomes "7". The missing link becomes empty and the missing
    // title becomes the default one.
    EXPECT_EQ(room_screens::decodeRoomShareRecord(QStringLiteral(R"({"shareKey":7})")),
              (RoomShareRecord{QStringLiteral("7"), QString(), RoomShareRecord::defaultTitle()}));
    // The slash and the backslash each become an underscore, so the id cannot lead into another
    // folder. The dots stay, as they do no harm without a separator.
    EXPECT_EQ(room_screens::roomSharePictureName(QStringLiteral("../a\\b")), QStringLiteral("orvessa-.._a_b.png"));
}

TEST(RoomShareCardTest, ShowsTheExchangeInItsFixedSchemeAndRendersAtTwiceItsSize)
{
    core::ChatTurn::Fields f = turnOf(QStringLiteral("t-6")).fields();
    // Long enough to run past the card's line limit at any usual width, so the ellipsis below must
    // appear.
    f.assistant = QString(3000, u'长');
    room_screens::RoomShareCard card{core::ChatTurn(f)};
    card.setTitle(QStringLiteral(" 标题 "));
    EXPECT_EQ(card.title(), QStringLiteral("标题"));
    EXPECT_TRUE(card.questionText().startsWith(QStringLiteral("你：今天去湖边吗？")));
    EXPECT_TRUE(card.replyText().startsWith(QStringLiteral("绮沙罗：")));
    EXPECT_TRUE(card.replyText().endsWith(QChar(0x2026))) << "cut after 18 lines";
    EXPECT_TRUE(card.timeText().endsWith(QStringLiteral(" · ORVESSA VIZID")));
    // The suffix has 16 units: three for the dot with its spaces, seven, one space and five. The
    // other 16 are the date and time in front.
    EXPECT_EQ(card.timeText().size(), 16 + 16);

    const QImage picture = QImage::fromData(card.renderPng(), "PNG");
    EXPECT_EQ(picture.size(), card.size() * 2);
    // Row 6 of the doubled picture is row 3 of the card, in the middle near the top edge, where
    // only the background is drawn. The fixed colour shows that the card ignores the application's
    // own palette.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, 6), QColor(0xF2, 0xED, 0xF9));
}

TEST(RoomShareDialogTest, SavingThePictureWritesThePngWhereTheUserChose)
{
    const core::ChatTurn turn = turnOf(QStringLiteral("t/7"));
    ShareRig rig;
    auto dialogs = std::make_shared<platform_fakes::FakeFileDialogs>();
    QWidget window;
    core::AppContext context;
    context.services.fileDialogs = dialogs;
    // Must come before the dialog is made with this window as its parent: the fake file dialogs
    // are found through the context installed here.
    core::AppContext::install(&window, &context);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("card.png"));
    // One answer for each run: first a chosen path, then an empty one, which stands for a
    // cancelled dialog.
    dialogs->answers = {{path}, {}};

    RoomShareDialog dialog(*rig.controller, turn, &window);
    test_support::waitFor(dialog.run(Operation::SavePicture));
    EXPECT_EQ(dialog.message(), QString());
    ASSERT_EQ(dialogs->requests.size(), 1);
    // The id is t/7. Its slash is replaced, since in a suggested file name it would read as a
    // folder.
    EXPECT_EQ(dialogs->requests[0].suggestedName, QStringLiteral("orvessa-t_7.png"));
    EXPECT_EQ(QImage(path).size(), dialog.card()->size() * 2);

    // Cancelling the save dialog is no failure.
    test_support::waitFor(dialog.run(Operation::SavePicture));
    EXPECT_EQ(dialog.message(), QString());
    EXPECT_FALSE(dialog.isBusy());
}
