/*
 * Drives the real Gomoku page in tests while the test decides when and how the computer answers. A
 * page opened here gets a worker that records each request and suspends until the test answers it,
 * so thinking, late answers and overtaken hints can be staged step by step. The usual order is to
 * store a game, open the page, tap cells or click buttons by object name, answer the recorded
 * asks, then read the game or the status label. Closing waits for pending writes, so a later open
 * restores what was saved.
 */
#pragma once

#include "app_harness.h"
#include "core/app_context.h"
#include "core/async.h"
#include "core/device_room_storage.h"
#include "shell/orvessa_app.h"
#include "fake_model_provider.h"
#include "games/gomoku/gomoku.h"
#include "games/gomoku/gomoku_board.h"
#include "games/gomoku/gomoku_chat.h"
#include "games/gomoku/gomoku_page.h"
#include "games/gomoku/gomoku_session.h"
#include "games/gomoku/gomoku_worker.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "wait_for.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace gomoku_test {

using core::Json;
using games::Gomoku;

// A worker whose answers the test gives, one by one, in any order.
class HeldWorker
{
public:
    struct Ask
    {
        QString saved;
        std::optional<int> answer;
        core::Gate gate;
    };

    // The closure shares the list of asks, so requests made by any page opened with it land in
    // this one list. Ask numbers therefore keep counting across close() and open().
    games::GomokuWorker worker() const
    {
        return [asks = m_asks](QString saved) {
            auto ask = std::make_shared<Ask>();
            ask->saved = std::move(saved);
            asks->append(ask);
            return wait(ask);
        };
    }

    qsizetype count() const { return m_asks->size(); }
    const Ask &at(qsizetype i) const { return *m_asks->at(i); }
    // Answers ask i with index and lets the page take it.
    void answer(qsizetype i, std::optional<int> index)
    {
        Ask &ask = *m_asks->at(i);
        // Set before the gate opens, because wait() reads the answer as soon as it resumes.
        ask.answer = index;
        ask.gate.open();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Answers ask i as the engine would.
    void answerByEngine(qsizetype i) { answer(i, games::chooseForSavedGame(at(i).saved)); }

private:
    // A static coroutine taking the pointer by value: its frame then owns the ask and does not
    // depend on the closure that started it.
    static QCoro::Task<std::optional<int>> wait(std::shared_ptr<Ask> ask)
    {
        co_await ask->gate;
        co_return ask->answer;
    }

    std::shared_ptr<QList<std::shared_ptr<Ask>>> m_asks = std::make_shared<QList<std::shared_ptr<Ask>>>();
};

// The Gomoku page over the real start-up, its worker held by the test and its chat model a
// loopback provider speaking the chat-completions stream.
class GomokuPageTest : public ::testing::Test
{
protected:
    static constexpr const char *kChatPath = "/v1/chat/completions";

    test_support::AppHarness app;
    test_support::FakeModelProvider provider;
    HeldWorker held;
    QStringList navigations;
    // Declared last and reset in TearDown, so the page goes before the room and the worker it
    // uses.
    std::unique_ptr<games::GomokuPage> page;

    void SetUp() override { ASSERT_TRUE(QTest::qWaitFor([this] { return !app.room().isLoading(); }, 5000)); }
    void TearDown() override { page.reset(); }

    // Starts from the current settings, so fields not named here keep their values.
    void useModel(const QString &model = QStringLiteral("test-model"), bool demo = false)
    {
        core::RoomSettings settings = app.room().settings();
        settings.llmUrl = provider.origin() + QString::fromLatin1(kChatPath);
        settings.model = model;
        settings.apiKey = QStringLiteral("sk-test-key-4411");
        settings.demo = demo;
        test_support::waitFor(app.room().configure(settings));
    }

    // Call before open(), since the page reads the draft while it restores.
    void storeGame(const QString &text)
    {
        test_support::waitFor(app.room().storage().saveDraft(games::GomokuSession::kDraftKey, text));
    }
    // Writes may still be under way after a move; wait for GomokuSession::settled() first.
    QString storedGame() { return test_support::waitFor(app.room().storage().draft(games::GomokuSession::kDraftKey)); }

    void open(int width = 1280)
    {
        games::GomokuPageConfig config;
        config.onNavigate = [this](const QString &path) { navigations.append(path); };
        config.worker = held.worker();
        page = std::make_unique<games::GomokuPage>(app.root()->context(), app.room().session(), std::move(config));
        page->resize(width, 820);
        page->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return session().isRestored(); }, 5000));
    }
    // settled() is static, so it can be awaited once the page is gone; without it the next open()
    // could read an older draft.
    void close()
    {
        page.reset();
        test_support::waitFor(games::GomokuSession::settled());
    }

    games::GomokuSession &session() const { return page->session(); }
    games::GomokuChat &chat() const { return page->chat(); }
    const Gomoku &game() const { return session().game(); }

    // Looks widgets up by object name; a missing one records a failure and returns null. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    template<typename T = QPushButton>
    T *find(const QString &name) const
    {
        T *widget = page->findChild<T *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    void click(const QString &name) { QTest::mouseClick(find(name), Qt::LeftButton); }
    // Cells are numbered row by row, 15 to a row: 112 is 7 * 15 + 7, the centre.
    void tap(int index) { QTest::mouseClick(page->board()->cell(index), Qt::LeftButton); }
    QString status() const { return find<QLabel>(QStringLiteral("gomoku-status"))->text(); }
    QString reply() const { return find<QLabel>(QStringLiteral("gomoku-reply"))->text(); }
    QLineEdit *input() const { return find<QLineEdit>(QStringLiteral("gomoku-input")); }

    // Types text into the chat input and sends it with Return.
    void say(const QString &text)
    {
        input()->setFocus();
        input()->setText(text);
        QTest::keyClick(input(), Qt::Key_Return);
    }
    bool waitChatIdle() { return QTest::qWaitFor([this] { return !chat().isChatting(); }, 5000); }
    void answerChat(const QStringList &pieces, int gapMs = 0)
    {
        provider.answer(kChatPath, test_support::FakeModelProvider::stream(QStringLiteral("openai"), pieces, {}, gapMs));
    }
};

} // namespace gomoku_test
