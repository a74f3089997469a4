#include "failure_text.h"
#include "fake_model_provider.h"
#include "loopback_routing.h"
#include "printers.h"
#include "providers/deepseek_client.h"
#include "providers/deepseek_upload_body.h"

#include <gtest/gtest.h>

using core::Json;
using providers::DeepseekClient;
using test_support::failureText;
using test_support::FakeModelProvider;
using test_support::kNoFailure;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;
using namespace std::chrono_literals;

namespace {

const QString kModel = QStringLiteral("deepseek-v4-flash");
const QString kKey = QStringLiteral("sk-upload-key-77");
const QString kCookie = QStringLiteral("orvessa_session=upload-session-cookie");
const QString kAccount = QStringLiteral("42");

const Json kModels = Json::parse(R"([{"id":"deepseek-v4-flash","provider":"deepseek","enabled":true,
    "max_output_tokens":8192,"capabilities":{"vision":false,"apps":true}}])");

providers::DeepseekUploadTimings quickUploadTimings()
{
    return {.dashboardHead = 5000ms, .uploadHead = 5000ms, .piece = 5000ms};
}

// DeepSeek's host and the site, each a loopback server; the client reaches DeepSeek's https host
// through the test routing.
struct Services
{
    FakeModelProvider deepseek;
    FakeModelProvider site;
    DeepseekClient client;

    // Without the usual answers a test queues its own (queued answers go out in order).
    explicit Services(bool usualAnswers = true, providers::DeepseekUploadTimings timings = quickUploadTimings())
        : client(timings, test_support::LoopbackRouting::factory({{QStringLiteral("api.deepseek.com"), deepseek.http().port()}}))
    {
        if (!usualAnswers)
            return;
        deepseek.serveDeepseekFiles();
        site.serveDeepseekFiles("/api/chat/deepseek");
        site.serveDeepseekFiles("/official-api/v1/deepseek");
        site.answer("GET", "/official-api/api/dashboard",
                    FakeModelProvider::json(200, FakeModelProvider::officialDashboard(kAccount, QStringLiteral("off-7"), kModels)));
    }

    core::RoomSettings direct(Json options = Json::object()) const
    {
        core::RoomSettings settings;
        settings.siteUrl = site.origin();
        settings.llmUrl = QStringLiteral("https://api.deepseek.com");
        settings.model = kModel;
        settings.apiKey = kKey;
        settings.setOptions(std::move(options));
        return settings;
    }
    core::RoomSettings proxy() const { return direct(Json{{"llmProxy", true}}); }
    core::RoomSettings official() const
    {
        core::RoomSettings settings = direct();
        settings.llmUrl = site.origin() + QStringLiteral("/official-api/v1");
        settings.apiKey = QString();
        return settings;
    }

    QCoro::Task<Json> upload(const core::RoomSettings &settings, const QString &path, const QByteArray &bytes,
                             std::optional<QString> purpose = QStringLiteral("user_data"),
                             const QString &name = QStringLiteral("notes.txt"))
    {
        return client.upload(settings, path, bytes, name, QStringLiteral("text/plain"), kAccount, kCookie, purpose);
    }

    qsizetype requestCount() const { return deepseek.requests().size() + site.requests().size(); }
};

} // namespace

TEST(DeepseekUpload, RefusalsBeforeAnyRequest)
{
    Services services;
    core::RoomSettings gateway = services.direct(Json{{"llmProxy", true}, {"deepseekApps", true}});
    gateway.llmUrl = QStringLiteral("https://gateway.example/v1/chat/completions");
    core::RoomSettings placeholder = services.direct();
    placeholder.apiKey = QStringLiteral("smhierk-cyak-hgeidnh");
    core::RoomSettings placeholderProxy = services.proxy();
    placeholderProxy.apiKey = QStringLiteral(" smhierk-cyak-hgeidnh ");
    core::RoomSettings keyless = services.direct();
    keyless.apiKey = QStringLiteral("  ");
    core::RoomSettings otherModel = services.direct();
    otherModel.model = QStringLiteral("deepseek-chat");

    const QByteArray nineMegabytes(9 * 1'048'576, 'a');
    const struct
    {
        const char *name;
        core::RoomSettings settings;
        QString path;
        QByteArray bytes;
        QString failure;
    } cases[] = {
        {"empty file, official", services.official(), "/files", {}, "ApiFailure: 文件应为 1 字节至 8 MB"},
        {"empty file, direct", services.direct(), "/files", {}, "ApiFailure: 文件应为 1 字节至 100 MB"},
        {"over 8 MB through the proxy", services.proxy(), "/files", QByteArray(DeepseekClient::kSiteFileBytes + 1, 'a'),
         "ApiFailure: 文件应为 1 字节至 8 MB"},
        {"over 8 MB of speech, direct", services.direct(), "/v1/tools/asr", nineMegabytes, "ApiFailure: 文件应为 1 字节至 8 MB"},
        {"over 100 MB, direct", services.direct(), "/v1/tools/ocr", QByteArray(DeepseekClient::kDirectFileBytes + 1, 'a'),
         "ApiFailure: 文件应为 1 字节至 100 MB"},
        {"a gateway behind the proxy", gateway, "/files", "x", "ApiFailure: 自定义网关请关闭代理并使用直连"},
        {"the site session placeholder, direct", placeholder, "/files", "x", "ApiFailure: 请先填写自己的 DeepSeek API Key"},
        {"the site session placeholder, proxy", placeholderProxy, "/files", "x", "ApiFailure: 请先填写自己的 DeepSeek API Key"},
        {"no key", keyless, "/files", "x", "ApiFailure: 请先填写自己的 DeepSeek API Key"},
        {"not a flash model", otherModel, "/files", "x", "ApiFailure: 当前模型不支持 DeepSeek 应用接口"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText(services.upload(c.settings, c.path, c.bytes)), c.failure);
    }
    EXPECT_EQ(failureText(services.client.upload(services.official(), QStringLiteral("/files"), "x", QStringLiteral("a.txt"),
                                                 QStringLiteral("text/plain"), std::nullopt, kCookie, std::nullopt)),
              QStringLiteral("ApiFailure: 请先登录汐珀空间"));
    EXPECT_EQ(failureText(services.client.upload(services.official(), QStringLiteral("/files"), "x", QStringLiteral("a.txt"),
                                                 QStringLiteral("text/plain"), kAccount, QString(), std::nullopt)),
              QStringLiteral("ApiFailure: 请先登录汐珀空间"));
    EXPECT_EQ(services.requestCount(), 0);
}

TEST(DeepseekUpload, DirectSendsAMultipartFormWithTheKeyOnly)
{
    Services services;
    const QByteArray nineMegabytes(9 * 1'048'576, 'p');
    const Json answer = test_support::waitFor(
        services.upload(services.direct(), QStringLiteral("/files"), nineMegabytes, QStringLiteral("text_recognition"),
                        QStringLiteral("report \"final\"\r\n\\draft\0.pdf")));
    EXPECT_EQ(answer["id"], "file-fake-1");

    const RecordedRequest request = services.deepseek.requests("/files").constFirst();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-upload-key-77");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_TRUE(request.header("Cookie").isNull());
    EXPECT_TRUE(request.header("X-Deepseek-Key").isNull());
    const QList<test_support::MultipartPart> parts = test_support::multipartParts(request);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].fileName, R"(report \"final\"\\draft.pdf)");
    EXPECT_EQ(parts[0].contentType, "application/octet-stream");
    EXPECT_EQ(parts[0].data, nineMegabytes);
    EXPECT_EQ(parts[1].name, "purpose");
    EXPECT_TRUE(parts[1].fileName.isNull());
    EXPECT_EQ(parts[1].data, "text_recognition");
    EXPECT_EQ(services.site.requests().size(), 0);
}

TEST(DeepseekUpload, ProxySendsJsonToTheSiteWithTheKeyAsAHeader)
{
    Services services;
    const Json answer = test_support::waitFor(
        services.client.upload(services.proxy(), QStringLiteral("/v1/tools/asr"), "RIFF-wave", QStringLiteral("recording.wav"),
                               QStringLiteral("audio/wav"), std::nullopt, kCookie, std::nullopt));
    EXPECT_EQ(answer["text"], "识别的语音");

    const RecordedRequest request = services.site.requests("/api/chat/deepseek/v1/tools/asr").constFirst();
    EXPECT_EQ(request.header("X-Deepseek-Key"), "sk-upload-key-77");
    EXPECT_EQ(request.header("Origin"), services.site.origin().toUtf8());
    EXPECT_EQ(request.header("Cookie"), kCookie.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_TRUE(request.header("Authorization").isNull());
    EXPECT_EQ(Json::parse(request.body.toStdString()),
              Json::parse(R"({"file":{"name":"recording.wav","type":"audio/wav","data":"UklGRi13YXZl"}})"));
    EXPECT_EQ(services.deepseek.requests().size(), 0);
}

TEST(DeepseekUpload, OfficialChecksTheDashboardFirst)
{
    Services services;
    const Json answer = test_support::waitFor(services.upload(services.official(), QStringLiteral("/v1/tools/ocr"), "%PDF",
                                                              QStringLiteral("text_recognition")));
    EXPECT_EQ(answer["pages"][0]["text"], "识别的文字");

    const RecordedRequest dashboard = services.site.requests("/official-api/api/dashboard").constFirst();
    EXPECT_EQ(dashboard.method, "GET");
    EXPECT_EQ(dashboard.header("Cookie"), kCookie.toUtf8());
    EXPECT_EQ(dashboard.header("Origin"), services.site.origin().toUtf8());
    const RecordedRequest request = services.site.requests("/official-api/v1/deepseek/v1/tools/ocr").constFirst();
    EXPECT_EQ(request.header("Cookie"), kCookie.toUtf8());
    EXPECT_EQ(request.header("Origin"), services.site.origin().toUtf8());
    EXPECT_EQ(request.header("X-Official-Expected-Account"), "off-7");
    EXPECT_TRUE(request.header("Idempotency-Key").startsWith("app-"));
    EXPECT_TRUE(request.header("Authorization").isNull());
    EXPECT_TRUE(request.header("X-Deepseek-Key").isNull());
    EXPECT_EQ(Json::parse(request.body.toStdString()),
              Json::parse(R"({"file":{"name":"notes.txt","type":"text/plain","data":"JVBERg=="},"purpose":"text_recognition"})"));
    EXPECT_EQ(services.site.requests().constFirst().path(), "/official-api/api/dashboard");
}

TEST(DeepseekUpload, OfficialRefusalsStopBeforeTheUpload)
{
    const struct
    {
        const char *name;
        Json dashboard;
        QString failure;
    } cases[] = {
        {"another account", FakeModelProvider::officialDashboard(QStringLiteral("43"), QStringLiteral("off-7"), kModels),
         "ApiFailure 409: 登录账号已变化，请刷新支付中心后重试"},
        {"service closed",
         [] {
             Json dashboard = FakeModelProvider::officialDashboard(kAccount, QStringLiteral("off-7"), kModels);
             dashboard["enabled"] = false;
             return dashboard;
         }(),
         "ApiFailure: 站内直供暂未开放，请稍后再试"},
        {"model not listed", FakeModelProvider::officialDashboard(kAccount, QStringLiteral("off-7"), Json::array()),
         "ApiFailure: 该站内模型暂不可用，请刷新模型列表"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Services services(false);
        services.site.answer("GET", "/official-api/api/dashboard", FakeModelProvider::json(200, c.dashboard));
        EXPECT_EQ(failureText(services.upload(services.official(), QStringLiteral("/files"), "x")), c.failure);
        EXPECT_EQ(services.site.requests().size(), 1);
    }
}

TEST(DeepseekUpload, TheServicesOwnMessageWithItsStatus)
{
    const struct
    {
        int status;
        Json body;
        QString failure;
    } cases[] = {
        {400, Json{{"error", {{"message", "file rejected for key sk-upload-key-77"}}}},
         "ApiFailure 400: file rejected for key [redacted]"},
        {400, Json{{"error", {{"code", "bad_file"}}}}, "ApiFailure 400: DeepSeek 请求失败"},
        {413, Json{{"message", "too big"}}, "ApiFailure 413: too big"},
        {200, Json{{"error", {{"message", "quota"}}}}, "ApiFailure 200: quota"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        Services services(false);
        services.deepseek.answer("/files", FakeModelProvider::json(c.status, c.body));
        EXPECT_EQ(failureText(services.upload(services.direct(), QStringLiteral("/files"), "x")), c.failure);
    }
}

TEST(DeepseekUpload, ASecondUploadOrCancelClosesTheOneUnderWay)
{
    Services services(false);
    services.deepseek.answer("/files", ScriptedResponse::silence());
    services.deepseek.answer("/v1/tools/asr", FakeModelProvider::deepseekAsr(QStringLiteral("识别的语音")));
    QCoro::Task<Json> first = services.upload(services.direct(), QStringLiteral("/files"), "first");
    ASSERT_TRUE(services.deepseek.http().waitForRequests(1));
    const Json second = test_support::waitFor(services.upload(services.direct(), QStringLiteral("/v1/tools/asr"), "second"));
    EXPECT_EQ(second["text"], "识别的语音");
    EXPECT_EQ(failureText(std::move(first)), QStringLiteral("TransportError: 网络连接失败，请检查网络后重试"));
    EXPECT_TRUE(services.deepseek.http().waitForOpenConnectionsAtMost(0));

    QCoro::Task<Json> third = services.upload(services.direct(), QStringLiteral("/files"), "third");
    ASSERT_TRUE(services.deepseek.http().waitForRequests(3));
    services.client.cancel();
    EXPECT_EQ(failureText(std::move(third)), QStringLiteral("TransportError: 网络连接失败，请检查网络后重试"));
}

TEST(DeepseekUpload, HeadLimitsAreTheClientsOwn)
{
    ScriptedResponse late = FakeModelProvider::json(200, Json{{"id", "file-late"}});
    late.headDelay(2000);
    for (const bool official : {false, true}) {
        SCOPED_TRACE(official ? "dashboard" : "upload");
        Services services(false, {.dashboardHead = 300ms, .uploadHead = 300ms, .piece = 5000ms});
        if (official)
            services.site.answer("GET", "/official-api/api/dashboard", late);
        else
            services.deepseek.answer("/files", late);
        EXPECT_EQ(failureText(services.upload(official ? services.official() : services.direct(), QStringLiteral("/files"), "x")),
                  QStringLiteral("TransportError: 连接超时，请检查网络后重试"));
    }
}

TEST(DeepseekUploadBody, FileNamesCannotBreakTheirHeader)
{
    EXPECT_EQ(providers::dispositionFileName(QStringLiteral("简历.pdf")), QStringLiteral("简历.pdf").toUtf8());
    EXPECT_EQ(providers::dispositionFileName(QString::fromUtf8("a\r\nContent-Type: text/html\0\"b\\", 30)),
              R"(aContent-Type: text/html\"b\\)");
    const providers::DeepseekUploadBody body =
        providers::deepseekMultipartUpload("data", QStringLiteral("x.bin"), std::nullopt, "BOUNDARY");
    EXPECT_EQ(body.contentType, "multipart/form-data; boundary=BOUNDARY");
    EXPECT_EQ(body.bytes, "--BOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.bin\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\ndata\r\n--BOUNDARY--\r\n");
}
