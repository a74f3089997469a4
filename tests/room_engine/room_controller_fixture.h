#pragma once

#include "room_controller_rig.h"
#include "wait_for.h"

#include <QTest>

#include <gtest/gtest.h>

namespace room_engine_tests {

// 2025-03-04T05:06:07.089Z
inline constexpr qint64 kNowMicros = 1'741'064'767'089'000;

// The site user object of account id: "user<id>" with the given nickname.
inline core::Json siteUser(int id, const char *nickname = "")
{
    return core::Json{{"id", id}, {"username", "user" + std::to_string(id)}, {"nickname", nickname}, {"avatar", nullptr}};
}

inline core::ChatTurn storedTurn(const QString &id)
{
    core::ChatTurn::Fields f;
    f.id = id;
    f.user = QStringLiteral("问") + id;
    f.assistant = QStringLiteral("答") + id;
    f.createdAt = core::DateTimeValue::localFromMicroseconds(kNowMicros);
    return core::ChatTurn(f);
}

inline QStringList turnIds(const QList<core::ChatTurn> &turns)
{
    QStringList ids;
    for (const core::ChatTurn &turn : turns)
        ids.append(turn.id());
    return ids;
}

// A room controller over the fake site, in-memory preferences and keychain, with the accounts
// 42 ("pw42") and 7 ("pw7"); the stored settings name the fake site. Tables build one per row.
struct RoomRig : test_support::RoomControllerRig
{
    static_assert(kStartMicros == kNowMicros);

    RoomRig()
    {
        site.addAccount(siteUser(42, "四十二"), QStringLiteral("pw42"));
        site.addAccount(siteUser(7), QStringLiteral("pw7"));
        test_support::waitFor(storage.saveSettings(settingsOf(site.origin())));
    }

    QString origin() const { return site.origin(); }
    QString scopeOf(const char *account) const { return origin() + u':' + QString::fromLatin1(account); }
    static core::RoomSettings settingsOf(const QString &siteUrl)
    {
        core::RoomSettings settings;
        settings.siteUrl = siteUrl;
        return settings;
    }

    void storeDraft(const QString &key, const QString &text) { test_support::waitFor(storage.saveDraft(key, text)); }
    QString draft(const QString &key) { return test_support::waitFor(storage.draft(key)); }
    std::optional<QString> secret(const QString &key) const
    {
        const auto it = secrets.items.constFind(QStringLiteral("orvessa.") + key);
        return it == secrets.items.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QString sessionItem() const { return QStringLiteral("orvessa.session.") + origin(); }
    core::Json rememberedDraft()
    {
        return core::Json::parse(core::toUtf8(draft("account." + origin())), nullptr, false);
    }
    void initialize() { test_support::waitFor(controller.initialize()); }
    // Signs account id in with its password.
    void signIn(int id)
    {
        const std::string name = std::to_string(id);
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"),
                                               core::Json{{"username", "user" + name}, {"password", "pw" + name}}));
    }
    // Lets detached work (keychain writes, the memory-source check) finish.
    static void settle() { QTest::qWait(30); }
};

class RoomControllerFixture : public ::testing::Test, public RoomRig
{
};

} // namespace room_engine_tests
