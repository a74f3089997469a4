#pragma once

#include "asset_library/native_asset_service.h"
#include "core/clock.h"
#include "core/failures.h"
#include "failure_text.h"
#include "printers.h"
#include "room_controller_rig.h"
#include "wait_for.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace asset_library_test {

using core::Json;
using test_support::FakeSite;

// A clock whose waits pass at once: each one moves the time forward by its length and is
// recorded, so tests see the retry waits and reach the saving deadline without sleeping.
class SteppingClock final : public core::Clock
{
public:
    explicit SteppingClock(qint64 micros) : m_micros(micros) {}
    qint64 microsecondsSinceEpoch() const override { return m_micros; }
    QTimer *callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) const override
    {
        waits.append(delay.count());
        m_micros += delay.count() * 1000;
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, context, std::move(action));
        timer->start(0);
        return timer;
    }
    mutable QList<qint64> waits;

private:
    mutable qint64 m_micros;
};

inline Json siteUser(int id)
{
    return Json{{"id", id}, {"username", "user" + std::to_string(id)}, {"nickname", "Nick" + std::to_string(id)}};
}

inline Json bodyOf(const test_support::RecordedRequest &request)
{
    return Json::parse(request.body.toStdString(), nullptr, false);
}

// Deterministic bytes that differ from part to part.
inline QByteArray patternBytes(qint64 size, int seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 2166136261u ^ quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

// The room controller over the fake site (accounts 42 and 7, plain users), signed in as 42, and
// a service whose waits pass at once.
struct AssetRig : test_support::RoomControllerRig
{
    AssetRig()
    {
        site.addAccount(siteUser(42), QStringLiteral("pw42"));
        site.addAccount(siteUser(7), QStringLiteral("pw7"));
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
        test_support::waitFor(controller.initialize());
        setRole("42", "user");
        setRole("7", "user");
        signIn(42);
    }

    void setRole(const QString &account, const char *role)
    {
        site.respondFor(account, "GET", "/api/user/profile", FakeSite::ok(Json{{"username", "u"}, {"role", role}}));
    }
    void signIn(int id)
    {
        const std::string name = std::to_string(id);
        test_support::waitFor(controller.login(QStringLiteral("/api/auth/login"),
                                               Json{{"username", "user" + name}, {"password", "pw" + name}}));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.isLoading(); }, 5000));
    }
    test_support::FakeAssetSite &assets() { return site.assetSite(); }

    asset_library::AssetUploadTimings timings() { return {.clock = &steps}; }

    // A file of the given bytes in the test's folder.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The device draft that keeps the receipt of path's upload in scope ("" when none).
    QString receipt(const QString &path, const QString &scope, const QString &storageChoice = QStringLiteral("auto"))
    {
        const asset_library::AssetUploadFile file = asset_library::AssetUploadFile::fromXFile(path);
        QFile data(path);
        EXPECT_TRUE(data.open(QIODevice::ReadOnly));
        const Json identity = Json::array({core::toUtf8(file.name), file.size, file.lastModified, core::toUtf8(storageChoice)});
        const QByteArray input = QByteArray::fromStdString(core::jsonDump(identity)) + data.read(65'536);
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
        return test_support::waitFor(storage.draft(QStringLiteral("asset-upload:") + scope + u':' + hash));
    }
    QString scope42() const { return site.origin() + QStringLiteral(":42"); }

    QTemporaryDir dir;
    SteppingClock steps{kStartMicros};
};

// What one upload reported and how it ended.
struct UploadOutcome
{
    QList<std::optional<double>> fractions;
    QStringList texts;
    QString failure = test_support::kNoFailure;
    Json asset;
};

} // namespace asset_library_test
