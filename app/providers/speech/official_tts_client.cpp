/*
 * Gets speech from the site's official voice service, where a synthesis is a job that is
 * submitted, polled and then fetched. synthesize() confirms the account, finds or creates the
 * cached request for the same text and options, and lets runJob() take it to its audio; a request
 * that already has a job id resumes there. synthesize() and history() share m_generation and
 * m_connection, so starting either cancels what ran before. After waits the generation, site and
 * session are compared with those at the start.
 */
#include "providers/speech/official_tts_client.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/random_ids.h"
#include "core/site/site_client.h"
#include "core/text_measure.h"
#include "providers/providers_logging.h"
#include "providers/speech/fish_audio.h"
#include "providers/speech/official_voice_cache.h"
#include "providers/speech/official_voice_transport.h"
#include "providers/speech/speech_patterns.h"
#include "providers/turn_connection.h"

#include <QCryptographicHash>

namespace providers {
namespace {

using core::ApiFailure;
using core::Json;

// 86,400,000,000 microseconds, more than 32 bits hold, hence the LL.
constexpr qint64 kDayMicros = 24LL * 60 * 60 * 1000 * 1000;

const QString kStopped = QStringLiteral("语音已停止");
const QString kAccountChanged = QStringLiteral("登录账号已变化，请重新保存官方语音设置");
const QString kHistorySwitched = QStringLiteral("账号已切换，请刷新语音记录");

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString requestKeyOf(const QStringList &parts)
{
    // A JSON array keeps the borders between the parts: "ab", "c" and "a", "bc" give different
    // keys, which plain joining would not.
    Json array = Json::array();
    for (const QString &part : parts)
        array.push_back(core::toUtf8(part));
    return sha256Hex(QByteArray::fromStdString(core::jsonDump(array)));
}

// Waits until delay passed on clock or cancel fired, whichever is first.
QCoro::Task<void> pause(const core::Clock &clock, std::chrono::milliseconds delay, std::shared_ptr<core::Gate> cancel)
{
    // Shared with both callbacks, because the cancel callback can run long after this wait is
    // over. Timer and cancel may both fire, so each looks whether the gate is open already.
    auto woken = std::make_shared<core::Gate>();
    QObject context;
    clock.callAfter(delay, &context, [woken] {
        if (!woken->isOpen())
            woken->open();
    });
    cancel->whenOpen([woken] {
        if (!woken->isOpen())
            woken->open();
    });
    co_await *woken;
}

// Runs detached and takes its arguments by value, so it can outlast the synthesis that started it.
// A failure is stored for the waiting jobs to rethrow.
QCoro::Task<void> runPreparation(std::shared_ptr<VoicePreparation> preparation, PrepareText prepare, QString text,
                                 QString language)
{
    try {
        if (prepare) {
            QString prepared = co_await prepare(text, language);
            preparation->text = std::move(prepared);
        } else {
            preparation->text = text;
        }
    } catch (...) {
        preparation->failure = std::current_exception();
    }
    // Opened after success and failure alike; otherwise the waiting jobs would never wake.
    preparation->done.open();
}

bool containsText(const Json &list, const QString &text)
{
    // A missing list counts as not containing the text.
    if (!list.is_array())
        return false;
    const std::string wanted = core::toUtf8(text);
    for (const Json &item : list) {
        if (item.is_string() && item.get_ref<const std::string &>() == wanted)
            return true;
    }
    return false;
}

} // namespace

// Everything one synthesis carries through its waits.
struct OfficialTtsClient::Job
{
    // Connection, origin, cookie, account and redaction that the exchanges of this job use.
    OfficialVoiceCall call;
    // Opened by cancel() and at the end of the job; wakes the pause between two polls.
    std::shared_ptr<core::Gate> cancelSignal;
    // Throws when the synthesis was stopped or the account changed meanwhile.
    std::function<void()> check;
    std::shared_ptr<VoiceCache> cache;
    // The hash under which entry lies in the cache.
    QString key;
    // Held here too, so the request stays alive when the cache drops it during the job.
    std::shared_ptr<VoiceRequest> entry;
    QString text;
    PrepareText prepare;
    // "fish-audio", or empty for the service's default engine.
    QString engine;
    // This and fishModel stay empty unless supportsEmotion is set.
    QString emotion;
    QString fishModel;
    bool supportsEmotion = false;
};

// Fingerprint of the session a call began in. The site object's address, the cookie and the
// session revision all enter it, so a new login changes it even on the same origin.
QString officialVoiceOwner(const QString &origin, const core::SiteClient &site)
{
    const QString text = origin + u'|' + QString::number(quintptr(&site)) + u'|'
        + site.cookie().value_or(QStringLiteral("null")) + u'|' + QString::number(site.sessionRevision());
    return sha256Hex(text.toUtf8());
}

// The clock is kept as a reference and must outlive the client and any job still running.
OfficialTtsClient::OfficialTtsClient(core::SiteClient *site, OfficialVoiceTimings timings,
                                     core::NetworkManagerFactory networkFactory, const core::Clock *clock,
                                     QObject *parent)
    : QObject(parent)
    , m_site(site)
    , m_timings(timings)
    , m_networkFactory(std::move(networkFactory))
    , m_clock(clock ? *clock : core::Clock::system())
{
}

OfficialTtsClient::~OfficialTtsClient()
{
    cancel();
}

void OfficialTtsClient::setSite(core::SiteClient *site)
{
    // Setting the same site again leaves a running call alone.
    if (m_site == site)
        return;
    cancel();
    m_site = site;
}

void OfficialTtsClient::cancel()
{
    // Raised before the connection closes and the signal opens, so that a coroutine resumed by
    // either already sees that it was stopped.
    ++m_generation;
    // The member is emptied before close(), so a cancel() arriving during it finds nothing left to
    // close.
    if (auto connection = std::exchange(m_connection, nullptr))
        connection->close();
    if (auto signal = std::exchange(m_cancelSignal, nullptr); signal && !signal->isOpen())
        signal->open();
}

QCoro::Task<QByteArray> OfficialTtsClient::synthesize(core::RoomSettings settings, QString text, PrepareText prepare)
{
    cancel();
    // Read after cancel() raised it; any later cancel() makes the two differ.
    const qint64 generation = m_generation;
    QPointer<OfficialTtsClient> self(this);
    QPointer<core::SiteClient> site = m_site;
    const QString account = settings.option("officialTtsAccount");
    if (!site || !site->cookie() || account.isEmpty())
        throw ApiFailure(QStringLiteral("请登录后重新保存官方语音设置"), 401);
    const QString origin = core::originOf(core::endpointUri(settings.siteUrl));
    // The saved voice settings hold for the origin they were saved on, so another site needs them
    // saved again.
    if (settings.option("officialTtsOrigin") != origin)
        throw ApiFailure(QStringLiteral("站点已变化，请重新保存官方语音设置"), 409);
    // Counted in code points, so a character outside the basic plane counts as one. The prepared
    // text is measured again in runJob(), since translation changes its length.
    if (core::trimmedWhiteSpace(text).isEmpty() || core::codePointCount(text) > kMaxCharacters)
        throw ApiFailure(QStringLiteral("官方语音每条最多 1,000 字，请缩短文本"));

    const QString owner = officialVoiceOwner(origin, *site);
    // The first test must come first: it reports a stop as such, and it makes sure the client
    // still exists before its site is read.
    auto check = [self, generation, site, origin, owner] {
        if (!self || self->m_generation != generation)
            throw ApiFailure(kStopped);
        if (!site || self->m_site != site || officialVoiceOwner(origin, *site) != owner)
            throw ApiFailure(kAccountChanged, 409);
    };

    const core::Account me = co_await site->me(settings.siteUrl);
    check();
    // The login must still be the account the settings were saved with, and an administrator's
    // login is refused.
    if (me.id != account || me.scope == u"admin")
        throw ApiFailure(kAccountChanged, 409);

    auto job = std::make_shared<Job>();
    job->cache = VoiceCache::of(site);
    job->cache->claim(owner);
    // Any other engine name becomes empty, and the requests then carry no engine at all.
    job->engine = settings.option("officialEngine") == u"fish-audio" ? QStringLiteral("fish-audio") : QString();
    job->supportsEmotion = !job->engine.isEmpty() || settings.flag("officialSupportsEmotion");
    // Without emotion support neither value is read, so changing them does not lead to a new
    // request.
    if (job->supportsEmotion) {
        job->emotion = FishAudio::emotion(settings);
        job->fishModel = settings.option("officialFishModel");
    }
    // Everything that changes the audio or who pays for it belongs here; a repeat with equal parts
    // finds the same request again.
    job->key = requestKeyOf({account, text, job->engine, job->emotion, job->fishModel, settings.option("textLang")});
    const qint64 now = m_clock.microsecondsSinceEpoch();
    job->entry = job->cache->find(job->key);
    // A request aged exactly 24 hours is already replaced. A younger one keeps its request key and
    // job id, so a repeat continues it instead of ordering another synthesis.
    if (!job->entry || now - job->entry->createdMicros >= kDayMicros) {
        job->entry = std::make_shared<VoiceRequest>();
        job->entry->requestKey = core::newTurnId(m_clock);
        job->entry->createdMicros = now;
        job->cache->put(job->key, job->entry);
    }
    // The cookie is added to the redaction, so that it is removed from service messages shown to
    // the user.
    job->call = OfficialVoiceCall{
        .connection = std::make_shared<TurnConnection>(m_networkFactory),
        .origin = origin,
        .cookie = site->cookie(),
        .account = account,
        .redaction = core::Redaction(settings, {site->cookie().value_or(QString())}),
    };
    job->cancelSignal = std::make_shared<core::Gate>();
    job->check = check;
    job->text = text;
    job->prepare = std::move(prepare);
    // Through these two members cancel() reaches the running job.
    m_connection = job->call.connection;
    m_cancelSignal = job->cancelSignal;

    // Failures are held back until the connection and the signal have been cleaned up below.
    std::exception_ptr failure;
    QByteArray audio;
    try {
        audio = co_await runJob(job);
    } catch (const core::ReplyTimedOut &) {
        failure = std::make_exception_ptr(ApiFailure(QStringLiteral("官方语音响应超时，请重试；同一请求不会重复扣费")));
    } catch (const core::TransportError &) {
        try {
            // cancel() closes the connection, which can surface as a transport error. check() then
            // throws the true reason, and only a real connection failure gets the text about
            // connecting.
            check();
            failure = std::make_exception_ptr(ApiFailure(QStringLiteral("无法连接官方语音，请重试；同一请求不会重复扣费")));
        } catch (...) {
            failure = std::current_exception();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    job->call.connection->close();
    // Releases callbacks still registered on the signal; cancel() may have opened it before.
    if (!job->cancelSignal->isOpen())
        job->cancelSignal->open();
    // A newer call may have put its own connection here in the meantime, and that one must stay.
    if (self && self->m_connection == job->call.connection)
        self->m_connection.reset();
    if (self && self->m_cancelSignal == job->cancelSignal)
        self->m_cancelSignal.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return audio;
}

QCoro::Task<QByteArray> OfficialTtsClient::runJob(std::shared_ptr<Job> job)
{
    // Only the job's own state is used after the first wait: this client may be gone by then.
    const OfficialVoiceTimings timings = m_timings;
    // Taken as a reference now, since reading m_clock later would touch the client.
    const core::Clock &clock = m_clock;
    VoiceRequest &entry = *job->entry;
    const QString jobsPath = QStringLiteral("/api/tts/official/jobs");

    Json answer;
    // Only a request without a job needs the status, the translation and the submission.
    if (!entry.jobId) {
        const QString statusPath = job->engine.isEmpty() ? QStringLiteral("/api/tts/official/status")
                                                         : QStringLiteral("/api/tts/official/status?engine=fish-audio");
        job->check();
        const OfficialVoiceAnswer statusAnswer =
            co_await officialVoiceExchange(job->call, statusPath, std::nullopt, false, timings.exchange);
        job->check();
        checkOfficialVoiceStatus(statusAnswer, job->call.redaction);
        const Json status = officialVoiceData(statusAnswer);
        // Fails when the service lists no models at all, before any translation is started.
        if (!job->fishModel.isEmpty() && !containsText(core::jsonMember(status, "models"), job->fishModel))
            throw ApiFailure(QStringLiteral("此官方 Fish Audio 模型暂不可用，请重新选择"));
        // Only a literal true counts as online; a missing member or the number 1 does not.
        if (core::jsonMember(status, "online") != true)
            throw ApiFailure(QStringLiteral("官方语音算力离线，未发起翻译或合成，请稍后重试"));
        // A service that names no language is taken to want Japanese.
        const Json &languageValue = core::jsonMember(status, "language");
        const QString language = languageValue.is_null() ? QStringLiteral("ja") : core::jsonScalarText(languageValue);

        if (!entry.preparedText) {
            // A job for the same request that finds a preparation under way waits for it instead
            // of starting a second one.
            if (!entry.preparation) {
                entry.preparation = std::make_shared<VoicePreparation>();
                core::runDetached(runPreparation(entry.preparation, job->prepare, job->text, language),
                                  core::logDroppedFailure(lcProviders(), "runPreparation failed"));
            }
            // Kept locally because another waiting job may clear the entry's pointer first.
            const std::shared_ptr<VoicePreparation> preparation = entry.preparation;
            co_await preparation->done;
            // Cleared after a failure too, so that the next attempt can start anew; the comparison
            // spares a preparation begun meanwhile.
            if (entry.preparation == preparation)
                entry.preparation.reset();
            if (preparation->failure)
                std::rethrow_exception(preparation->failure);
            // Stored before check(), so a finished translation is kept for the next attempt even
            // if this job was stopped.
            entry.preparedText = preparation->text;
            job->check();
        }
        const QString prepared = entry.preparedText.value_or(QString());
        const Json &maxValue = core::jsonMember(status, "maxCharacters");
        // The service can lower the limit but not raise it, because both are tested below: if it
        // names 300, a text of 301 code points is refused.
        const qint64 serviceMax = maxValue.is_number_integer() ? maxValue.get<qint64>() : kMaxCharacters;
        const qsizetype length = core::codePointCount(prepared);
        if (core::trimmedWhiteSpace(prepared).isEmpty() || length > serviceMax || length > kMaxCharacters)
            throw ApiFailure(QStringLiteral("翻译后的语音文本为空或超过 1,000 字，未发起合成"));

        // The request key is the entry's own, so submitting again after a lost answer sends the
        // same key.
        Json submit{{"text", core::toUtf8(prepared)}, {"requestKey", core::toUtf8(entry.requestKey)}};
        if (!job->engine.isEmpty())
            submit["engine"] = core::toUtf8(job->engine);
        if (!job->fishModel.isEmpty())
            submit["fishModel"] = core::toUtf8(job->fishModel);
        // The emotion is sent only if the service reports support for it now, whatever the saved
        // settings say.
        if (!job->emotion.isEmpty() && core::jsonMember(status, "supportsEmotion") == true)
            submit["emotion"] = core::toUtf8(job->emotion);
        job->check();
        const OfficialVoiceAnswer submitted =
            co_await officialVoiceExchange(job->call, jobsPath, std::move(submit), false, timings.exchange);
        job->check();
        checkOfficialVoiceStatus(submitted, job->call.redaction);
        answer = officialVoiceData(submitted);
    } else {
        // The job was submitted earlier, so its state is asked for directly, with no new
        // translation or submission.
        job->check();
        const OfficialVoiceAnswer polled =
            co_await officialVoiceExchange(job->call, jobsPath + u'/' + *entry.jobId, std::nullopt, false, timings.exchange);
        job->check();
        checkOfficialVoiceStatus(polled, job->call.redaction);
        answer = officialVoiceData(polled);
    }

    static const core::JsRegExp jobIdPattern(QString::fromUtf8(speech_patterns::kOfficialJobId));
    // The wait is counted from the first answer on, so translation and submission do not use it
    // up. Milliseconds become microseconds here.
    const qint64 deadline = clock.microsecondsSinceEpoch() + qint64(timings.maxWait.count()) * 1000;
    for (;;) {
        const Json &idValue = core::jsonMember(answer, "id");
        const QString id = idValue.is_string() ? core::jsonString(idValue) : QString();
        // The id becomes part of the next paths, so its form is checked first. Once known it must
        // not change; an answer about another job ends the synthesis.
        if (!idValue.is_string() || !jobIdPattern.test(id) || (entry.jobId && *entry.jobId != id))
            throw ApiFailure(QStringLiteral("官方语音任务信息异常，请稍后重试"));
        // Stored at once, so that after a stop or a lost connection the next synthesize() of this
        // text resumes the job.
        entry.jobId = id;
        const QString state = core::jsonText(answer, "state");
        if (state == u"ready") {
            job->check();
            const OfficialVoiceAnswer audio =
                co_await officialVoiceExchange(job->call, jobsPath + u'/' + id + QStringLiteral("/audio"), std::nullopt,
                                               true, timings.audio);
            job->check();
            // The audio is gone from the service. Dropping the entry before the status is reported
            // makes the next attempt submit a new job.
            if (audio.status == 410)
                job->cache->remove(job->key, &entry);
            checkOfficialVoiceStatus(audio, job->call.redaction);
            // A success status alone is not enough: an error page or JSON would otherwise reach
            // the player as sound.
            if (!audio.contentType.toLower().startsWith("audio/"))
                throw ApiFailure(QStringLiteral("官方语音未返回音频，请重试；有效缓存不会重复扣费"));
            // The entry stays in the cache, so a repeat within the day fetches the audio of the
            // same job.
            co_return audio.body;
        }
        if (state == u"failed" || state == u"expired") {
            // A finished job without audio cannot be resumed, so the next attempt needs a new
            // request key.
            job->cache->remove(job->key, &entry);
            if (state == u"expired")
                throw ApiFailure(QStringLiteral("这条语音的缓存已过期；再次点击将重新生成并按新的一条计费"));
            const QString message = core::jsonText(answer, "message");
            throw ApiFailure(message.isEmpty() ? QStringLiteral("语音未能合成，预留金额已退回")
                                               : job->call.redaction.apply(message));
        }
        if (state != u"processing")
            throw ApiFailure(QStringLiteral("官方语音任务状态异常，请稍后重试"));
        // Tested only while the job is still processing, so one found ready after the deadline is
        // still delivered. The entry is kept for the next attempt.
        if (clock.microsecondsSinceEpoch() >= deadline)
            throw ApiFailure(QStringLiteral("语音仍在处理中，请稍后再次点击，同一请求不会重复扣费"));
        // Ends early when the job is cancelled; check() then throws before another request goes
        // out.
        co_await pause(clock, timings.poll, job->cancelSignal);
        job->check();
        const OfficialVoiceAnswer polled =
            co_await officialVoiceExchange(job->call, jobsPath + u'/' + id, std::nullopt, false, timings.exchange);
        job->check();
        checkOfficialVoiceStatus(polled, job->call.redaction);
        answer = officialVoiceData(polled);
    }
}

// Fetches the account's voice jobs as the service lists them. It cancels a running synthesis,
// since both use the same connection member.
QCoro::Task<Json> OfficialTtsClient::history(QString siteUrl, QString accountId)
{
    cancel();
    const qint64 generation = m_generation;
    QPointer<OfficialTtsClient> self(this);
    QPointer<core::SiteClient> site = m_site;
    const QString origin = core::originOf(core::endpointUri(siteUrl));
    if (!site || !site->cookie() || accountId.isEmpty())
        throw ApiFailure(QStringLiteral("请登录后查看官方语音账单"), 401);
    const QString owner = officialVoiceOwner(origin, *site);
    // The same comparison as check() in synthesize(), but as a yes or no, because here a stop and
    // a changed account give the same message.
    auto unchanged = [self, generation, site, origin, owner] {
        return self && self->m_generation == generation && site && self->m_site == site
            && officialVoiceOwner(origin, *site) == owner;
    };
    const core::Account me = co_await site->me(siteUrl);
    if (me.id != accountId || me.scope == u"admin" || !unchanged())
        throw ApiFailure(kHistorySwitched, 409);

    const OfficialVoiceCall call{
        .connection = std::make_shared<TurnConnection>(m_networkFactory),
        .origin = origin,
        .cookie = site->cookie(),
        .account = accountId,
        .redaction = core::Redaction(core::RoomSettings(), {site->cookie().value_or(QString())}),
    };
    // Lets cancel() close this exchange as well.
    m_connection = call.connection;
    const std::chrono::milliseconds limit = m_timings.exchange;
    std::exception_ptr failure;
    Json rows = Json::array();
    try {
        const OfficialVoiceAnswer answer =
            co_await officialVoiceExchange(call, QStringLiteral("/api/tts/official/jobs"), std::nullopt, false, limit);
        if (!unchanged())
            throw ApiFailure(kHistorySwitched, 409);
        checkOfficialVoiceStatus(answer, call.redaction);
        const QString malformed = QStringLiteral("官方语音账单响应异常");
        Json decoded;
        try {
            decoded = core::parseJson(answer.body, malformed);
        } catch (const core::FormatError &) {
            throw ApiFailure(malformed);
        }
        // The object test comes first because looking up "data" in another kind of value would
        // throw a JSON error instead of the message.
        if (!decoded.is_object() || core::jsonMember(decoded, "success") != true || !decoded["data"].is_array())
            throw ApiFailure(malformed);
        for (const Json &row : decoded["data"]) {
            // Counts the rows kept, not those read, so entries that are not objects do not use up
            // the limit.
            if (rows.size() == kHistoryRows)
                break;
            if (row.is_object())
                rows.push_back(row);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike; call is this coroutine's own, so it is usable even if
    // the client is gone.
    call.connection->close();
    if (self && self->m_connection == call.connection)
        self->m_connection.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return rows;
}

} // namespace providers

#include "moc_official_tts_client.cpp"
