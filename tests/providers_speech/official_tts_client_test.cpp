/*
 * Runs the official voice client against a scripted site, from the account check through status,
 * text preparation, job submission and polling to the audio download. The fixture's constructor
 * scripts a run that succeeds, and a test replaces the one answer it is about. Prepared texts,
 * request keys and jobs are remembered in a cache tied to the site client and its session, which
 * decides whether a repeated synthesis reuses a key, resumes a job or starts anew. The tests tell
 * these apart by counting requests and comparing keys. A clock that jumps ahead lets polling
 * deadlines and cache expiry pass without real waiting.
 */
#include "speech_test_fixture.h"

#include "core/clock.h"
#include "core/site/site_client.h"
#include "fake_site.h"
#include "providers/speech/official_tts_client.h"
#include "providers/speech/official_voice_cache.h"

#include <QTimer>

using namespace speech_test;
using providers::OfficialTtsClient;
using providers::VoiceCache;
using test_support::FakeSite;
using test_support::failureText;

namespace {

const QByteArray kJobs = "/api/tts/official/jobs";
const QByteArray kJob = "/api/tts/official/jobs/job-1";
const QByteArray kAudio = "/api/tts/official/jobs/job-1/audio";
const QByteArray kStatus = "/api/tts/official/status";

// Time passes only while someone waits on it, and then at once: a 110-second job deadline is
// reached after 55 polls without a real wait.
class SkippingClock final : public core::Clock
{
public:
    qint64 microsecondsSinceEpoch() const override { return m_micros; }
    // Moves the time forward when the wait is scheduled, not when the timer fires. Overlapping
    // waits therefore add up instead of running side by side, and a cancelled wait keeps its time.
    // The zero timer still returns to the event loop before the action runs.
    QTimer *callAfter(std::chrono::milliseconds delay, QObject *context, std::function<void()> action) const override
    {
        m_micros += qint64(delay.count()) * 1000;
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, context, std::move(action));
        timer->start(0);
        return timer;
    }
    // Widened to 64 bits before multiplying: 25 hours are 90,000,000,000 microseconds, which a
    // 32-bit int can't hold.
    void advanceHours(int hours) { m_micros += qint64(hours) * 3600 * 1000 * 1000; }

private:
    // Mutable because callAfter() is const in the interface but has to move the time.
    mutable qint64 m_micros = 1'700'000'000'000'000;
};

class OfficialVoiceTest : public ::testing::Test
{
protected:
    // The client is built from the raw site pointer and the address of the clock. This order
    // creates both before it and destroys them after it; a test that resets them by hand has to
    // drop the client first.
    FakeSpeechProvider service;
    SkippingClock clock;
    std::unique_ptr<core::SiteClient> site = std::make_unique<core::SiteClient>();
    std::unique_ptr<OfficialTtsClient> client = makeClient();
    QByteArray wav = FakeSpeechProvider::wav(0.05);
    QStringList prepared;

    OfficialVoiceTest()
    {
        // The member initializers have already built the client by now, so it has to pick up the
        // session cookie from the site client later, at the time of use.
        site->setSessionCookie(service.origin(), QStringLiteral("orvessa_session=s1"));
        service.answer("GET", "/api/auth/me", FakeSite::ok(FakeSpeechProvider::user("42")));
        service.answer("GET", kStatus, FakeSite::ok(FakeSpeechProvider::officialStatus()));
        // Submitting answers "processing" and polling answers "ready", so a plain run goes through
        // exactly one poll.
        service.answer("POST", kJobs, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "processing")));
        service.answer("GET", kJob, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "ready")));
        service.answer("GET", kAudio, FakeSpeechProvider::audio(wav));
    }

    // Replaces what the service answers on path; then() queues the answers after it.
    void set(const QByteArray &method, const QByteArray &path, ScriptedResponse answer)
    {
        service.http().respondOnly(method, path, std::move(answer));
    }
    // Answers are used up in order and the last one stays in force, which is why a single
    // "processing" can serve a whole polling run.
    void then(const QByteArray &method, const QByteArray &path, ScriptedResponse answer)
    {
        service.answer(method, path, std::move(answer));
    }
    static ScriptedResponse job(const QString &id, const QString &state, const QString &message = {})
    {
        return FakeSite::ok(FakeSpeechProvider::officialJob(id, state, message));
    }
    // A coroutine with a by-value parameter, so the text lives in the coroutine frame even after
    // the lambda that called it is gone.
    static QCoro::Task<QString> replyWith(QString spoken)
    {
        co_return spoken;
    }

    std::unique_ptr<OfficialTtsClient> makeClient()
    {
        providers::OfficialVoiceTimings timings;
        timings.exchange = timings.audio = std::chrono::milliseconds(2000);
        return std::make_unique<OfficialTtsClient>(site.get(), timings, core::NetworkManagerFactory(), &clock);
    }

    // Fills in the account and origin that match the scripted user and site, unless the case
    // brings its own; an empty account given by a case is kept as it is.
    core::RoomSettings settings(Json options = Json::object())
    {
        core::RoomSettings made;
        made.siteUrl = service.origin();
        options["ttsProvider"] = "official";
        if (!options.contains("officialTtsAccount"))
            options["officialTtsAccount"] = "42";
        if (!options.contains("officialTtsOrigin"))
            options["officialTtsOrigin"] = core::toUtf8(service.origin());
        made.setOptions(std::move(options));
        return made;
    }

    // Translates by prefixing the language, and remembers every call.
    providers::PrepareText translator()
    {
        return [this](QString text, QString language) { return translate(&prepared, text, language); };
    }
    // Static and given a pointer to the list for the same reason as replyWith(): nothing in the
    // coroutine depends on the PrepareText object that started it.
    static QCoro::Task<QString> translate(QStringList *calls, QString text, QString language)
    {
        calls->append(language + u':' + text);
        co_return language + u':' + text;
    }

    QByteArray speak(const core::RoomSettings &with, const QString &text = QStringLiteral("你好"))
    {
        return test_support::waitFor(client->synthesize(with, text, translator()));
    }
    QString failureOf(const core::RoomSettings &with, const QString &text = QStringLiteral("你好"))
    {
        return failureText(client->synthesize(with, text, translator()));
    }

    QList<QByteArray> paths()
    {
        QList<QByteArray> seen;
        for (const RecordedRequest &request : service.http().requests())
            seen.append(request.method + ' ' + request.path());
        return seen;
    }
    // The index is zero-based and counts all submits of the test, failed ones included; it must be
    // below the number of submits made so far.
    QString requestKey(int submit) const
    {
        return core::jsonText(service.bodies(kJobs).at(submit), "requestKey");
    }
};

} // namespace

TEST_F(OfficialVoiceTest, StatusPreparationSubmitPollAndAudio)
{
    EXPECT_EQ(speak(settings(Json{{"textLang", "zh"}})), wav);
    EXPECT_EQ(paths(), (QList<QByteArray>{"GET /api/auth/me", "GET " + kStatus, "POST " + kJobs, "GET " + kJob,
                                          "GET " + kAudio}));
    // The target language is the one the status answer names, ja here, and not the textLang of the
    // settings.
    EXPECT_EQ(prepared, QStringList{QStringLiteral("ja:你好")});
    const Json submit = service.bodies(kJobs).at(0);
    // With the default engine the body carries just these two keys; the fish engine test shows the
    // ones added there.
    EXPECT_EQ(keysOf(submit), (QStringList{"text", "requestKey"}));
    EXPECT_EQ(submit["text"], "ja:你好");
    EXPECT_TRUE(requestKey(0).startsWith(QStringLiteral("app-"))) << requestKey(0).toStdString();

    const QByteArrayList order = {"accept", "content-type", "origin", "x-requested-with", "cache-control", "cookie",
                                  "x-tts-account"};
    for (const RecordedRequest &request : service.http().requests()) {
        // The account check is left out, as it isn't held to this header list.
        if (request.path() == "/api/auth/me")
            continue;
        SCOPED_TRACE(request.path().toStdString());
        EXPECT_EQ(headerOrder(request, order), order);
        EXPECT_EQ(request.header("Accept"), request.path() == kAudio ? "audio/*" : "application/json");
        EXPECT_EQ(request.header("Cookie"), "orvessa_session=s1");
        EXPECT_EQ(request.header("X-TTS-Account"), "42");
        EXPECT_EQ(request.header("Cache-Control"), "no-store");
    }
}

TEST_F(OfficialVoiceTest, TheSameRequestReusesItsKeyOrItsJob)
{
    // A submit that fails leaves the prepared text and the key: the retry is the same request.
    set("POST", kJobs, FakeSpeechProvider::json(503, Json{{"message", "队列已满"}}));
    EXPECT_EQ(failureOf(settings()), QStringLiteral("ApiFailure 503: 队列已满"));
    set("POST", kJobs, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "ready")));
    EXPECT_EQ(speak(settings()), wav);
    // Submit 0 was refused with 503 and submit 1 is the retry. Sharing one key lets the service
    // recognise them as one request, and the text isn't translated a second time.
    EXPECT_EQ(requestKey(0), requestKey(1));
    EXPECT_EQ(prepared.size(), 1);

    // With the job known, a replay polls it at once: no status, no preparation, no submit.
    const qsizetype before = service.http().requests().size();
    EXPECT_EQ(speak(settings()), wav);
    EXPECT_EQ(paths().mid(before), (QList<QByteArray>{"GET /api/auth/me", "GET " + kJob, "GET " + kAudio}));

    // Another text, emotion setting or language is another request.
    speak(settings(Json{{"textLang", "en"}}));
    EXPECT_NE(requestKey(2), requestKey(1));

    // A day later the same request is made anew.
    clock.advanceHours(24);
    speak(settings());
    EXPECT_NE(requestKey(3), requestKey(1));
    // One preparation each for the first request, the one with textLang en and the one after a
    // day. The retry and the replay added none.
    EXPECT_EQ(prepared.size(), 3);
}

TEST_F(OfficialVoiceTest, PollsUntilTheDeadlineAndResumesTheSameJob)
{
    set("GET", kJob, job("job-1", "processing"));
    EXPECT_EQ(failureOf(settings()),
              QStringLiteral("ApiFailure: 语音仍在处理中，请稍后再次点击，同一请求不会重复扣费"));
    EXPECT_EQ(service.requests(kJob).size(), 55) << "the deadline is 110 s of 2 s polls";

    // The next attempt resumes the job; one that turns ready on its last poll is still fetched.
    set("GET", kJob, job("job-1", "processing"));
    // set() supplied the first answer and the loop adds 53 more, so "ready" arrives on the 55th
    // poll, the last one before the 110 s deadline.
    for (int poll = 2; poll <= 54; ++poll)
        then("GET", kJob, job("job-1", "processing"));
    then("GET", kJob, job("job-1", "ready"));
    EXPECT_EQ(speak(settings()), wav);
    // The second attempt has a full deadline of its own; the time spent by the first isn't
    // deducted.
    EXPECT_EQ(service.requests(kJob).size(), 55 + 55);
    // Still the single submit of the first attempt, so resuming after the deadline creates no
    // second job.
    EXPECT_EQ(service.requests(kJobs).size(), 1);
}

TEST_F(OfficialVoiceTest, EndedJobsAndGoneAudioLeaveTheCache)
{
    const struct
    {
        const char *name;
        QByteArray path;
        ScriptedResponse answer;
        QString failure;
    } cases[] = {
        {"failed with a message", kJob,
         FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "failed", "声线 orvessa_session=s1 不可用")),
         QStringLiteral("ApiFailure: 声线 [redacted] 不可用")},
        {"failed without one", kJob, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "failed")),
         QStringLiteral("ApiFailure: 语音未能合成，预留金额已退回")},
        {"expired", kJob, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "expired")),
         QStringLiteral("ApiFailure: 这条语音的缓存已过期；再次点击将重新生成并按新的一条计费")},
        {"audio gone", kAudio, FakeSpeechProvider::json(410, Json{{"message", "音频已清理"}}),
         QStringLiteral("ApiFailure 410: 音频已清理")},
    };
    // Each case adds two submits, the one that ends badly and the fresh one after it, so the last
    // two keys are the pair to compare.
    int submits = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set("GET", c.path, c.answer);
        EXPECT_EQ(failureOf(settings()), c.failure);
        ++submits;
        // The entry is gone: the next attempt is a new request with a new key.
        set("GET", kJob, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "ready")));
        set("GET", kAudio, FakeSpeechProvider::audio(wav));
        EXPECT_EQ(speak(settings()), wav);
        ++submits;
        // Stops the test here on a mismatch, because requestKey() below would index past the
        // recorded bodies.
        ASSERT_EQ(service.requests(kJobs).size(), submits);
        EXPECT_NE(requestKey(submits - 1), requestKey(submits - 2));
        // Lets the entry of the successful synthesis expire. Otherwise the next case, with the
        // same text and settings, would resume that job and make no submit, and the count would be
        // off.
        clock.advanceHours(25);
    }
}

TEST_F(OfficialVoiceTest, ASessionChangeEmptiesTheCache)
{
    speak(settings());
    site->setSessionCookie(service.origin(), QStringLiteral("orvessa_session=s2"));
    speak(settings());
    // The same text and settings ask for the status again under the new cookie, so nothing kept
    // for the old session is reused.
    EXPECT_EQ(service.requests(kStatus).size(), 2);
    EXPECT_NE(requestKey(0), requestKey(1));

    // A session that changes while the job is polled stops the synthesis.
    set("GET", kJob, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "processing")));
    // The cookie changes when the server receives a poll, while the client is still waiting for
    // the answer. Using the site client as context ends the connection with it, before the server
    // is destroyed.
    QObject::connect(&service.http(), &test_support::LoopbackHttpServer::requestReceived, site.get(), [this] {
        if (service.http().requests().constLast().path() == kJob)
            site->setSessionCookie(service.origin(), QStringLiteral("orvessa_session=s3"));
    });
    // Another text forces a new job. Its polls keep answering "processing", so the failure comes
    // from the changed session and not from the job.
    EXPECT_EQ(failureOf(settings(), QStringLiteral("别的")),
              QStringLiteral("ApiFailure 409: 登录账号已变化，请重新保存官方语音设置"));
}

TEST_F(OfficialVoiceTest, RefusalsBeforeAnyRequest)
{
    // Each emoji takes two UTF-16 units, so 1,000 of them tell a limit in code points from one in
    // QString length.
    QString thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += QStringLiteral("😀");
    const struct
    {
        const char *name;
        core::RoomSettings with;
        QString text;
        QString failure;
    } cases[] = {
        {"no account", settings(Json{{"officialTtsAccount", ""}}), QStringLiteral("你好"),
         QStringLiteral("ApiFailure 401: 请登录后重新保存官方语音设置")},
        {"another origin", settings(Json{{"officialTtsOrigin", "https://other.example"}}), QStringLiteral("你好"),
         QStringLiteral("ApiFailure 409: 站点已变化，请重新保存官方语音设置")},
        {"blank", settings(), QStringLiteral(" \n"), QStringLiteral("ApiFailure: 官方语音每条最多 1,000 字，请缩短文本")},
        {"1,001 code points", settings(), thousand + u'a', QStringLiteral("ApiFailure: 官方语音每条最多 1,000 字，请缩短文本")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.with, c.text), c.failure);
    }
    EXPECT_TRUE(service.http().requests().isEmpty());
    // 1,000 code points (2,000 UTF-16 units) pass.
    set("GET", kStatus, FakeSite::ok(FakeSpeechProvider::officialStatus(true, "zh", 1000)));
    // This client is called without a preparation, so the text is submitted as it stands.
    client = std::make_unique<OfficialTtsClient>(site.get(), providers::OfficialVoiceTimings{}, core::NetworkManagerFactory(), &clock);
    EXPECT_EQ(test_support::waitFor(client->synthesize(settings(), thousand)), wav);

    // Without a cookie the refusal is the same as without an account, and a client that was given
    // no site client answers alike.
    site->setCookie(std::nullopt);
    EXPECT_EQ(failureOf(settings()), QStringLiteral("ApiFailure 401: 请登录后重新保存官方语音设置"));
    OfficialTtsClient siteless;
    EXPECT_EQ(failureText(siteless.synthesize(settings(), QStringLiteral("你好"))),
              QStringLiteral("ApiFailure 401: 请登录后重新保存官方语音设置"));
}

TEST_F(OfficialVoiceTest, TheServiceLimitsThePreparedText)
{
    const struct
    {
        Json maxCharacters;
        int length;
        // The smaller of the service's limit and 1,000 applies: 501 fails under 500, and 1,001
        // fails even under 2,000. A limit sent as text is ignored, so "500" still lets 1,000
        // through. An empty text is refused under any limit.
        bool accepted;
    } cases[] = {{500, 500, true}, {500, 501, false}, {2000, 1000, true}, {2000, 1001, false}, {"500", 1000, true}, {1000, 0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maxCharacters.dump() + " / " + std::to_string(c.length));
        set("GET", kStatus, FakeSite::ok(FakeSpeechProvider::officialStatus(true, "ja", c.maxCharacters)));
        // The preparation is what makes the text longer (or empty).
        const QString spoken(c.length, u'あ');
        providers::PrepareText prepare = [spoken](QString, QString) { return replyWith(spoken); };
        // The source text is the same in each case, so without the jump the text prepared for an
        // earlier case could be reused and this preparation would not be called.
        clock.advanceHours(25);
        EXPECT_EQ(failureText(client->synthesize(settings(), QStringLiteral("短"), prepare)),
                  c.accepted ? test_support::kNoFailure
                             : QStringLiteral("ApiFailure: 翻译后的语音文本为空或超过 1,000 字，未发起合成"));
    }
}

TEST_F(OfficialVoiceTest, StatusAndAnswerRules)
{
    // Each case breaks one exchange and leaves the others working, so the failure text shows how
    // that one step is reported. A 402 gets a fixed message in place of the service's own, and the
    // oversized answer is one byte above 256 KiB.
    const struct
    {
        const char *name;
        QByteArray method;
        QByteArray path;
        ScriptedResponse answer;
        QString failure;
    } cases[] = {
        {"offline", "GET", kStatus, FakeSite::ok(FakeSpeechProvider::officialStatus(false)),
         QStringLiteral("ApiFailure: 官方语音算力离线，未发起翻译或合成，请稍后重试")},
        {"402", "POST", kJobs, FakeSpeechProvider::json(402, Json{{"message", "x"}}),
         QStringLiteral("ApiFailure 402: 余额不足，请前往支付中心充值，未扣费")},
        {"401", "GET", kStatus, FakeSpeechProvider::json(401, Json::object()),
         QStringLiteral("ApiFailure 401: 登录已过期，请重新登录后使用官方语音")},
        {"redirect", "GET", kStatus, ScriptedResponse(307).header("Location", "https://x.example/"),
         QStringLiteral("ApiFailure: 官方语音不允许跳转到其他地址")},
        {"500 without a message", "GET", kStatus, ScriptedResponse::text(500, "oops"),
         QStringLiteral("ApiFailure 500: 官方语音暂不可用，请稍后重试")},
        {"success false", "GET", kStatus, FakeSpeechProvider::json(200, Json{{"success", false}, {"data", Json::object()}}),
         QStringLiteral("ApiFailure: 官方语音响应异常，请稍后重试")},
        {"not JSON", "POST", kJobs, ScriptedResponse::text(200, "<html>"),
         QStringLiteral("ApiFailure: 官方语音响应异常，请稍后重试")},
        {"too large", "GET", kStatus, ScriptedResponse::text(200, QByteArray(256 * 1024 + 1, ' ')),
         QStringLiteral("ApiFailure: 官方语音响应过大，请缩短文本或稍后重试")},
        {"unknown state", "POST", kJobs, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "queued")),
         QStringLiteral("ApiFailure: 官方语音任务状态异常，请稍后重试")},
        {"bad job id", "POST", kJobs, FakeSite::ok(FakeSpeechProvider::officialJob("job/1", "ready")),
         QStringLiteral("ApiFailure: 官方语音任务信息异常，请稍后重试")},
        {"129-character job id", "POST", kJobs, FakeSite::ok(FakeSpeechProvider::officialJob(QString(129, u'a'), "ready")),
         QStringLiteral("ApiFailure: 官方语音任务信息异常，请稍后重试")},
        {"a poll names another job", "GET", kJob, FakeSite::ok(FakeSpeechProvider::officialJob("job-2", "ready")),
         QStringLiteral("ApiFailure: 官方语音任务信息异常，请稍后重试")},
        {"no audio", "GET", kAudio, FakeSpeechProvider::audio("{}", "application/json"),
         QStringLiteral("ApiFailure: 官方语音未返回音频，请重试；有效缓存不会重复扣费")},
        {"silence", "GET", kStatus, ScriptedResponse::silence(),
         QStringLiteral("ApiFailure: 官方语音响应超时，请重试；同一请求不会重复扣费")},
        {"cut", "GET", kStatus, FakeSite::ok(Json::object()).closeMidBody(),
         QStringLiteral("ApiFailure: 无法连接官方语音，请重试；同一请求不会重复扣费")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set(c.method, c.path, c.answer);
        // Some cases fail after a job is already known, such as the missing audio. A remembered
        // job would skip the status and submit requests that the next case relies on.
        clock.advanceHours(25);
        EXPECT_EQ(failureOf(settings()), c.failure);
        // Back to the working answer for the next case.
        if (c.path == kStatus)
            set("GET", kStatus, FakeSite::ok(FakeSpeechProvider::officialStatus()));
        else if (c.path == kJobs)
            set("POST", kJobs, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "processing")));
        else if (c.path == kJob)
            set("GET", kJob, FakeSite::ok(FakeSpeechProvider::officialJob("job-1", "ready")));
        else
            set("GET", kAudio, FakeSpeechProvider::audio(wav));
    }
}

TEST_F(OfficialVoiceTest, FishEngineAsksForItsModelAndEmotion)
{
    set("GET", kStatus,
                   FakeSite::ok(FakeSpeechProvider::officialStatus(true, "zh", 1000, true, Json::array({"s2-pro"}))));
    const Json fish{{"officialEngine", "fish-audio"}, {"officialFishModel", "s2-pro"}, {"replyEmotion", "shy"}};
    speak(settings(fish));
    EXPECT_EQ(service.requests(kStatus).constLast().query(), "engine=fish-audio");
    EXPECT_EQ(keysOf(service.bodies(kJobs).constLast()), (QStringList{"text", "requestKey", "engine", "fishModel", "emotion"}));
    // The emotion is mapped to the engine's own word: "shy" in the settings goes out as
    // "embarrassed".
    EXPECT_EQ(service.bodies(kJobs).constLast()["emotion"], "embarrassed");
    EXPECT_EQ(prepared.constLast(), QStringLiteral("zh:你好"));

    Json other = fish;
    // The status answer lists just s2-pro, so asking for s1 is refused.
    other["officialFishModel"] = "s1";
    EXPECT_EQ(failureOf(settings(other)), QStringLiteral("ApiFailure: 此官方 Fish Audio 模型暂不可用，请重新选择"));
}

TEST_F(OfficialVoiceTest, AdministratorsAndOtherAccountsAreRefused)
{
    set("GET", "/api/auth/me", FakeSite::ok(FakeSpeechProvider::user("42", "admin")));
    // The account number matches here; the admin role alone leads to the same refusal as a
    // different account.
    EXPECT_EQ(failureOf(settings()), QStringLiteral("ApiFailure 409: 登录账号已变化，请重新保存官方语音设置"));
    EXPECT_EQ(failureText(client->history(service.origin(), QStringLiteral("42"))),
              QStringLiteral("ApiFailure 409: 账号已切换，请刷新语音记录"));
    set("GET", "/api/auth/me", FakeSite::ok(FakeSpeechProvider::user("43")));
    EXPECT_EQ(failureOf(settings()), QStringLiteral("ApiFailure 409: 登录账号已变化，请重新保存官方语音设置"));
    // Both refusals come right after the account check, before the service is asked for its
    // status.
    EXPECT_TRUE(service.requests(kStatus).isEmpty());
}

TEST_F(OfficialVoiceTest, HistoryKeepsFifteenObjects)
{
    // The leading text is dropped without using up a place: the 15 rows kept are 0 to 14, where
    // counting it would end the list at 13.
    Json rows = Json::array({"not an object"});
    for (int i = 0; i < 20; ++i)
        rows.push_back(Json{{"id", i}});
    set("GET", kJobs, FakeSite::ok(rows));
    const Json history = test_support::waitFor(client->history(service.origin(), QStringLiteral("42")));
    ASSERT_EQ(history.size(), 15u);
    EXPECT_EQ(history.front()["id"], 0);
    EXPECT_EQ(history.back()["id"], 14);
    set("GET", kJobs, FakeSite::ok(Json::object()));
    EXPECT_EQ(failureText(client->history(service.origin(), QStringLiteral("42"))),
              QStringLiteral("ApiFailure: 官方语音账单响应异常"));
    // An empty account is refused with a message of its own, distinct from that of a switched
    // account.
    EXPECT_EQ(failureText(client->history(service.origin(), QString())), QStringLiteral("ApiFailure 401: 请登录后查看官方语音账单"));
}

TEST_F(OfficialVoiceTest, CancelStopsAWaitingSynthesis)
{
    set("GET", kStatus, ScriptedResponse::silence());
    // A real timer of 100 ms, not the skipping clock, so the cancel arrives while the status
    // request is still unanswered. It fires well within the 2,000 ms that the fixture allows an
    // exchange.
    QTimer::singleShot(100, client.get(), [this] { client->cancel(); });
    EXPECT_EQ(failureOf(settings()), QStringLiteral("ApiFailure: 语音已停止"));
}

TEST_F(OfficialVoiceTest, TheCacheGoesWithItsSiteClient)
{
    speak(settings());
    // Kept purely as a lookup key; the test doesn't dereference it after the site client is gone.
    const core::SiteClient *address = site.get();
    EXPECT_TRUE(VoiceCache::exists(address));
    // The client goes first because it was built with a raw pointer to the site client.
    client.reset();
    site.reset();
    EXPECT_FALSE(VoiceCache::exists(address));
}

TEST(VoiceCache, KeepsTheNewestHundredAndRemovesOnlyItsOwnEntry)
{
    VoiceCache cache;
    cache.claim(QStringLiteral("owner"));
    // The bound is inclusive, so 101 entries go in, 0 to 100. Entry 0, the oldest, is pushed out
    // and entry 1 stays.
    for (int i = 0; i <= VoiceCache::kMaxEntries; ++i)
        cache.put(QString::number(i), std::make_shared<providers::VoiceRequest>());
    EXPECT_EQ(cache.size(), 100);
    EXPECT_EQ(cache.find(QStringLiteral("0")), nullptr);
    ASSERT_NE(cache.find(QStringLiteral("1")), nullptr);

    // Holding the old entry keeps its memory in use, so the replacement is sure to have a
    // different address and the comparison in remove() means something.
    const auto old = cache.find(QStringLiteral("5"));
    cache.put(QStringLiteral("5"), std::make_shared<providers::VoiceRequest>());
    cache.remove(QStringLiteral("5"), old.get());
    EXPECT_NE(cache.find(QStringLiteral("5")), nullptr) << "a replaced entry is not removed by its predecessor";
    cache.remove(QStringLiteral("5"), cache.find(QStringLiteral("5")).get());
    EXPECT_EQ(cache.find(QStringLiteral("5")), nullptr);

    // Claiming again for the same owner keeps the 99 entries left after the removal; a different
    // owner empties the cache.
    cache.claim(QStringLiteral("owner"));
    EXPECT_EQ(cache.size(), 99);
    cache.claim(QStringLiteral("another"));
    EXPECT_EQ(cache.size(), 0);
}
