/*
 * Runs the application's real start against a preferences file spoiled on disk, and checks what
 * the prompt says and what becomes of the file. A DamagedFile writes a working store and then
 * ruins its bytes; a DamagedStart points the embedding's preferences service at that path and
 * answers the prompt from a timer while the start is still running. Setting the file aside must
 * give a running app and keep the damaged bytes under another name, while quitting must leave the
 * directory as it was. The wording in each language is checked apart from any start, by calling
 * the message function directly.
 */
#include "core/app_context.h"
#include "core/room_settings.h"
#include "damaged_store_error.h"
#include "embedding/app_start.h"
#include "embedding/embedding.h"
#include "fake_media_services.h"
#include "fake_window_manager.h"
#include "memory_secure_store.h"
#include "preferences_store.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "services/sqlite_preferences_service.h"
#include "shell/app_main.h"
#include "shell/damaged_preferences_prompt.h"
#include "shell/orvessa_app.h"
#include "top_level_dialogs.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Damage = platform::DamagedStoreError::Damage;

// A file that cannot be opened reads as an empty array, so a missing file shows up as a failed
// comparison with the non-empty original.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A preferences file on disk that is damaged the given way, next to nothing else.
struct DamagedFile
{
    explicit DamagedFile(Damage damage)
    {
        {
            // A real store first, so that the damage is done to a file of ours.
            platform::SqlitePreferencesService service(path);
            // Opening and writing are asynchronous, so each step is waited for before the next one
            // relies on it.
            auto store = test_support::waitFor(service.open());
            for (int i = 0; i < 20; ++i)
                test_support::waitFor(store->setValue(QStringLiteral("k%1").arg(i), QString(1000, u'x')));
        }
        // Read only after the block above has let go of its service and store, so that this code's
        // own handles are gone before the bytes are taken and replaced.
        QByteArray bytes = readFile(path);
        // Garbled keeps the first half, so the file still begins as a store but stops early. The
        // other damage spoils only the beginning: "GARBAGE!" is 8 bytes, repeated 4 times makes
        // 32, and mid(32) adds the untouched rest, so the length stays the same and SQLite's
        // 16-byte header string is gone.
        bytes = damage == Damage::Garbled ? bytes.left(bytes.size() / 2) : QByteArray("GARBAGE!").repeated(4) + bytes.mid(32);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        original = bytes;
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    // Must stay declared before path, whose initializer uses it; both are ready before the
    // constructor body runs. The directory and its contents are removed along with this object.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.sqlite3"));
    QByteArray original;
};

// The application's start over the real preferences service, with fakes for the other services
// it needs.
struct DamagedStart
{
    explicit DamagedStart(const QString &preferencesPath)
    {
        platform::PlatformServices &services = embedding.services();
        services.preferences = std::make_shared<platform::SqlitePreferencesService>(preferencesPath);
        services.secureStore = std::make_shared<test_support::MemorySecureStore>();
        services.audioPlayers = std::make_shared<platform_fakes::FakeAudioPlayers>();
        services.audioRecorders = std::make_shared<platform_fakes::FakeAudioRecorders>();
        services.windowManager = std::make_shared<platform_fakes::FakeWindowManager>();
    }

    // Starts while answering the prompt with the button of that name; the prompt's text is kept.
    int startAnswering(const char *button)
    {
        // Queued before the start because startApplication() does not return until the prompt is
        // answered; the timer fires from the event loop that runs meanwhile. If no such dialog is
        // open, nothing is clicked and prompt stays empty.
        QTimer::singleShot(0, [this, button] {
            auto *box = test_support::openDialog<QMessageBox>("damaged-preferences");
            if (!box)
                return;
            // Copied before the click, since answering may close the box and take its text away.
            prompt = box->text() + u'\n' + box->informativeText();
            box->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        });
        return shell::startApplication(&host, embedding, {});
    }

    // Declared before host so that it is destroyed after it: the app found under host goes first,
    // while the embedding is still there.
    platform::Embedding embedding;
    QWidget host;
    QString prompt;
};

} // namespace

TEST(DamagedPreferences, MessageNamesTheCauseAndThePathInEachLanguage)
{
    const QString path = QStringLiteral("/home/u/.local/share/orvessa/orvessa_vizid/preferences.sqlite3");
    const platform::DamagedStoreError garbled(QStringLiteral("database disk image is malformed"), path, Damage::Garbled);
    const platform::DamagedStoreError foreign(QStringLiteral("file is not a database"), path, Damage::NotAStore);
    const struct {
        const char *language;
        const char *garbledCause;
        const char *foreignCause;
    } rows[] = {
        {"zh", "截断", "不是设置文件"},
        {"en", "cut short", "does not begin like a preferences file"},
        {"ja", "途中で切れている", "設定ファイルの形式ではありません"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.language);
        const QString language = QString::fromLatin1(row.language);
        const QString aboutGarbled = shell::damagedPreferencesMessage(language, garbled);
        const QString aboutForeign = shell::damagedPreferencesMessage(language, foreign);
        EXPECT_TRUE(aboutGarbled.contains(QString::fromUtf8(row.garbledCause))) << aboutGarbled.toStdString();
        // Checking that the other cause is absent catches a message that lists both causes, which
        // the positive checks alone would let through.
        EXPECT_FALSE(aboutGarbled.contains(QString::fromUtf8(row.foreignCause))) << aboutGarbled.toStdString();
        EXPECT_TRUE(aboutForeign.contains(QString::fromUtf8(row.foreignCause))) << aboutForeign.toStdString();
        EXPECT_TRUE(aboutGarbled.contains(path));
        EXPECT_TRUE(aboutForeign.contains(path));
    }
}

TEST(DamagedPreferences, StartingFreshSetsTheFileAsideAndStartsWithDefaults)
{
    for (const Damage damage : {Damage::Garbled, Damage::NotAStore}) {
        SCOPED_TRACE(int(damage));
        DamagedFile file(damage);
        DamagedStart start(file.path);

        EXPECT_EQ(start.startAnswering("damaged-preferences-set-aside"), 0);
        EXPECT_TRUE(start.prompt.contains(file.path)) << start.prompt.toStdString();
        EXPECT_TRUE(start.prompt.contains(damage == Damage::Garbled ? QStringLiteral("截断") : QStringLiteral("不是设置文件")))
            << start.prompt.toStdString();

        QStringList keptAs = file.files().filter(QStringLiteral("preferences.sqlite3.damaged-"));
        // Asserted rather than expected, because first() below needs a non-empty list. The filter
        // matches the longer ".damaged-" name, so the fresh preferences.sqlite3 beside it is not
        // counted.
        ASSERT_EQ(keptAs.size(), 1) << file.files().join(u' ').toStdString();
        EXPECT_EQ(readFile(file.dir.filePath(keptAs.first())), file.original);

        auto *root = start.host.findChild<shell::OrvessaApp *>();
        ASSERT_NE(root, nullptr);
        room_engine::RoomController *room = &root->room();
        // The start returns before the room has finished loading, so its settings and error mean
        // nothing until this wait ends.
        ASSERT_TRUE(QTest::qWaitFor([room] { return !room->isLoading(); }, 5000));
        EXPECT_EQ(room->settings().siteUrl, core::RoomSettings().siteUrl);
        EXPECT_EQ(room->error(), QString());
        // The fresh store holds what the room's first run wrote.
        EXPECT_TRUE(root->context().preferences->contains(QStringLiteral("room-first-v6")));
    }
}

TEST(DamagedPreferences, QuittingLeavesTheFileAsItWas)
{
    DamagedFile file(Damage::NotAStore);
    DamagedStart start(file.path);

    EXPECT_EQ(start.startAnswering("damaged-preferences-quit"), platform::kAppStartDeclined);
    EXPECT_TRUE(start.prompt.contains(file.path)) << start.prompt.toStdString();
    EXPECT_EQ(start.host.findChild<shell::OrvessaApp *>(), nullptr);
    EXPECT_EQ(readFile(file.path), file.original);
    // The exact list also rules out a set-aside copy or any other visible file left next to the
    // original.
    EXPECT_EQ(file.files(), QStringList{"preferences.sqlite3"});
}
