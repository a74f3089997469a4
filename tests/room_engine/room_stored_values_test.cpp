/*
 * Stores one good value of every kind for a guest, damages some of them in the preferences
 * underneath, then starts the controller and looks at what it reports and keeps. A table of value
 * kinds is crossed with a list of damages; each pair gets a fresh rig, so no case sees another's
 * leftovers. Damage has to go in after the good values and before initialize, which is what reads
 * them. The later tests cover several damaged values at once and a store that refuses writes.
 */
#include "core/device_room_storage.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "room_engine/room_controller.h"
#include "room_engine/room_workspace.h"
#include "wait_for.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using core::Json;
using platform::PreferenceValue;
using test_support::RoomControllerRig;

namespace {

const QString kResetTail = QStringLiteral("已损坏，已另存并重置");
const QString kRoomUnreadable = QStringLiteral("无法读取本地设置或安全存储，请检查系统密钥环");

// Built from the id alone, with the rig's fixed start time: id a gives the user text 问a and the
// answer 答a.
core::ChatTurn keptTurn(const QString &id)
{
    core::ChatTurn::Fields f;
    f.id = id;
    f.user = QStringLiteral("问") + id;
    f.assistant = QStringLiteral("答") + id;
    f.createdAt = core::DateTimeValue::localFromMicroseconds(RoomControllerRig::kStartMicros);
    return core::ChatTurn(f);
}

QString guestScope(const RoomControllerRig &rig)
{
    return rig.site.origin() + QStringLiteral(":guest");
}

// Every value the room keeps for the guest's scope, stored whole.
void storeEverything(RoomControllerRig &rig)
{
    const QString s = guestScope(rig);
    core::RoomSettings settings;
    // The scope is made from the site's origin, so the stored settings must name the rig's site.
    // Otherwise the room would start in another scope and find none of the values stored below.
    settings.siteUrl = rig.site.origin();
    test_support::waitFor(rig.storage.saveSettings(settings));
    test_support::waitFor(rig.storage.saveHistory(s, {keptTurn(QStringLiteral("a"))}));
    // The recording, workspace and memories are saved as drafts under suffixed keys, which is why
    // their preference keys in the table start with draft. as well.
    const auto draft = [&rig](const QString &key, const QString &text) {
        test_support::waitFor(rig.storage.saveDraft(key, text));
    };
    draft(s, QStringLiteral("写了一半"));
    draft(s + ".recording", core::jsonDumpText(Json{{"turns", Json::array({keptTurn(QStringLiteral("r")).toJson()})},
                                                    {"pendingDiary", nullptr}}));
    draft(s + ".room-workspace", QStringLiteral(R"({"profile":{"nickname":"访客"},"note":"便笺"})"));
    draft(s + ".room-memories", QStringLiteral(R"([{"id":"m1","content":"喜欢猫"}])"));
}

// Copies the values, so the result stays as it was while the controller goes on changing the
// store.
QHash<QString, PreferenceValue> snapshot(const platform::PreferencesStore &preferences)
{
    QHash<QString, PreferenceValue> values;
    for (const QString &key : preferences.keys())
        values.insert(key, *preferences.value(key));
    return values;
}

// The keys that hold what was set aside from key.
QStringList keptUnder(const platform::PreferencesStore &preferences, const QString &key)
{
    // The key is escaped because it contains dots, and both ends are anchored so that draft.S does
    // not also pick up draft.S.recording.damaged-20250102-030405. Eight digits, a dash and six
    // digits must close the name.
    const QRegularExpression aside(QStringLiteral("^") + QRegularExpression::escape(key)
                                   + QStringLiteral("\\.damaged-\\d{8}-\\d{6}$"));
    return preferences.keys().filter(aside);
}

// One row of the table: where a value is stored, how the error message names it, how to misshape
// it and how to tell that the room has loaded it.
struct ValueKind
{
    const char *name;
    // The preference key, under the guest's scope where it has one.
    std::function<QString(const QString &scope)> key;
    // The error is this name followed by kResetTail; with several damaged values the names are
    // joined by 、 before a single tail.
    QString notice;
    // The value as JSON of another shape; empty for plain text, which has none.
    QString wrongShape;
    // Whether the room shows the stored value once started; empty for the settings, whose reset
    // moves the room to the default site and so to another scope.
    std::function<bool(const room_engine::RoomController &)> shown;
};

const QList<ValueKind> &valueKinds()
{
    // Static, so each call hands out the same elements. The first test tells the damaged kind from
    // the others by address, which would fail with a list built anew per call.
    static const QList<ValueKind> kinds = {
        {"history", [](const QString &s) { return "history." + s; }, QStringLiteral("聊天记录"),
         QStringLiteral(R"({"id":"a"})"), [](const auto &room) { return room.history().size() == 1; }},
        {"composer draft", [](const QString &s) { return "draft." + s; }, QStringLiteral("输入框草稿"), {},
         [](const auto &room) { return room.draft() == QStringLiteral("写了一半"); }},
        {"recording", [](const QString &s) { return "draft." + s + ".recording"; }, QStringLiteral("待写入日记的对话"),
         QStringLiteral(R"([{"turns":[]}])"), [](const auto &room) { return room.recordedTurns().size() == 1; }},
        {"workspace", [](const QString &s) { return "draft." + s + ".room-workspace"; }, QStringLiteral("房间资料"),
         QStringLiteral(R"(["note"])"), [](const auto &room) { return room.workspace().note() == QStringLiteral("便笺"); }},
        {"memories", [](const QString &s) { return "draft." + s + ".room-memories"; }, QStringLiteral("本机记忆"),
         QStringLiteral(R"({"id":"m1"})"), [](const auto &room) { return room.workspace().localMemories().size() == 1; }},
        {"settings", [](const QString &) { return QStringLiteral("settings"); }, QStringLiteral("本地设置"),
         QStringLiteral(R"(["siteUrl"])"), {}},
    };
    return kinds;
}

enum class Damage { Truncated, WrongShape, NumberForText, InvalidUtf8 };

// The good value damaged; none where that damage cannot happen to plain text.
std::optional<PreferenceValue> damaged(const ValueKind &kind, Damage damage, const QString &good)
{
    // Handled before the plain text check because a number in place of text can happen to every
    // kind, the composer draft included. It is the only damage the composer draft gets.
    if (damage == Damage::NumberForText)
        return PreferenceValue(qint64(7));
    if (kind.wrongShape.isEmpty())
        return std::nullopt;
    switch (damage) {
    case Damage::Truncated:
        // The first half of a JSON object or array lacks its closing bracket, so it no longer
        // parses.
        return PreferenceValue(good.left(good.size() / 2));
    case Damage::WrongShape:
        return PreferenceValue(kind.wrongShape);
    case Damage::InvalidUtf8: {
        // An escaped lone surrogate: a string with no UTF-8 form.
        QString text = good;
        return PreferenceValue(text.insert(text.indexOf(u'"') + 1, QStringLiteral("\\udc00")));
    }
    // Already answered above the switch; listed so that the switch names each enumerator.
    case Damage::NumberForText:
        break;
    }
    return std::nullopt;
}

} // namespace

TEST(RoomStoredValues, OneDamagedValueIsSetAsideAndTheRoomStartsWithTheRest)
{
    for (const ValueKind &kind : valueKinds()) {
        for (const Damage damage : {Damage::Truncated, Damage::WrongShape, Damage::NumberForText, Damage::InvalidUtf8}) {
            RoomControllerRig rig;
            storeEverything(rig);
            const QString key = kind.key(guestScope(rig));
            // The good text is read back through the store, so the damage applies to the form the
            // storage really writes.
            const std::optional<PreferenceValue> bad = damaged(kind, damage, *rig.preferences.text(key));
            // Skips three of the composer draft's four damages, which leaves 5 × 4 + 1 = 21 cases.
            if (!bad)
                continue;
            SCOPED_TRACE(testing::Message() << kind.name << ", damage " << int(damage));
            test_support::waitFor(rig.preferences.setValue(key, *bad));
            // Taken after the damage and before the start, so a difference found later was made by
            // the controller.
            const QHash<QString, PreferenceValue> before = snapshot(rig.preferences);

            test_support::waitFor(rig.controller.initialize());
            EXPECT_EQ(rig.controller.error(), kind.notice + kResetTail);
            EXPECT_TRUE(rig.controller.canSend());

            const QStringList kept = keptUnder(rig.preferences, key);
            // Has to be an assertion that stops the test, since kept.first() below needs an entry.
            ASSERT_EQ(kept.size(), 1) << rig.preferences.keys().join(u' ').toStdString();
            EXPECT_EQ(rig.preferences.value(kept.first()), bad);
            // Holds both when the key was removed and when it was written anew; only the damaged
            // value itself may not remain.
            EXPECT_NE(rig.preferences.value(key), bad);
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (it.key() != key)
                    EXPECT_EQ(rig.preferences.value(it.key()), it.value()) << it.key().toStdString();
            }
            for (const ValueKind &other : valueKinds()) {
                // With the settings damaged, no other value is checked here, because the room is
                // then in another scope. The comparison with the stored snapshot above still
                // covers them.
                if (kind.shown && other.shown && &other != &kind)
                    EXPECT_TRUE(other.shown(rig.controller)) << other.name;
            }
        }
    }
}

// The names come in the order history, memories, archive. storeEverything writes no archive, so
// its damaged value is the first one under that key, and the untouched composer draft must still
// load.
TEST(RoomStoredValues, EveryDamagedValueIsNamedOnce)
{
    RoomControllerRig rig;
    storeEverything(rig);
    const QString s = guestScope(rig);
    test_support::waitFor(rig.preferences.setValue("history." + s, QStringLiteral("[{")));
    test_support::waitFor(rig.preferences.setValue("draft." + s + ".room-memories", QStringLiteral("[1,")));
    test_support::waitFor(rig.preferences.setValue("draft." + s + ".room-archive", QStringLiteral(R"({"deleted":[]})")));

    test_support::waitFor(rig.controller.initialize());
    EXPECT_EQ(rig.controller.error(), QStringLiteral("聊天记录、本机记忆、本机日记存档") + kResetTail);
    EXPECT_TRUE(rig.controller.canSend());
    EXPECT_EQ(keptUnder(rig.preferences, "draft." + s + ".room-archive").size(), 1);
    EXPECT_EQ(rig.controller.draft(), QStringLiteral("写了一半"));
}

// Resetting without a copy would lose the user's data, so a failed copy has to leave the original
// text in place and keep the room from sending.
TEST(RoomStoredValues, ADamagedValueThatCannotBeKeptStopsTheRoomAndStays)
{
    RoomControllerRig rig;
    storeEverything(rig);
    const QString key = "draft." + guestScope(rig) + ".room-workspace";
    test_support::waitFor(rig.preferences.setValue(key, QStringLiteral("{\"note\":")));
    // Set only now, because the fixture and the damage above are themselves written through this
    // store.
    rig.preferences.failWrites = true;

    test_support::waitFor(rig.controller.initialize());
    EXPECT_EQ(rig.controller.error(), kRoomUnreadable);
    EXPECT_FALSE(rig.controller.canSend());
    EXPECT_EQ(rig.preferences.text(key), QStringLiteral("{\"note\":"));

    // Once the disk takes writes again, a reload sets it aside and says so.
    rig.preferences.failWrites = false;
    test_support::waitFor(rig.controller.reloadScope());
    EXPECT_EQ(rig.controller.error(), QStringLiteral("房间资料") + kResetTail);
    EXPECT_TRUE(rig.controller.canSend());
    // The damaged key is gone rather than filled with an empty workspace.
    EXPECT_FALSE(rig.preferences.contains(key));
    EXPECT_EQ(rig.controller.draft(), QStringLiteral("写了一半"));
}
