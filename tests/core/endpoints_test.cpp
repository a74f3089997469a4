/*
 * Checks how typed addresses become request URLs. endpointUri decides whether an address is
 * acceptable, compatibleEndpoint completes it to a chat or speech path, and originOf cuts a URL
 * down to its origin. A table row holds either the expected URL or the expected error text, and
 * the loops choose the check by whether a URL is set.
 */
#include "core/endpoints.h"
#include "core/failures.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kNotHttps = QStringLiteral("请输入完整的 HTTPS 地址");
const QString kHttpLocalOnly = QStringLiteral("HTTP 仅用于本机开发；远程服务请使用 HTTPS");

// Gives nullopt when nothing is thrown, so an address that is wrongly accepted shows up as a
// mismatch. Exceptions other than FormatError pass through and fail the test.
template<typename Call>
std::optional<QString> formatErrorOf(Call call)
{
    try {
        call();
    } catch (const core::FormatError &error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace

TEST(EndpointUri, AcceptsAndRefuses)
{
    const struct { const char *address; const char *accepted; std::optional<QString> error; } cases[] = {
        {"  https://site.example/path?q=1  ", "https://site.example/path?q=1", std::nullopt},
        {"http://localhost:8080/v1", "http://localhost:8080/v1", std::nullopt},
        {"http://127.0.0.1/", "http://127.0.0.1/", std::nullopt},
        {"http://[::1]:11434/api", "http://[::1]:11434/api", std::nullopt},
        {"http://192.168.1.2/", nullptr, kHttpLocalOnly},
        // An emulator alias on other platforms; on a desktop it is an ordinary network address.
        {"http://10.0.2.2:8080/", nullptr, kHttpLocalOnly},
        {"http://site.example/", nullptr, kHttpLocalOnly},
        {"https://user:pw@site.example/", nullptr, kNotHttps},
        {"https://site.example/#frag", nullptr, kNotHttps},
        {"ftp://site.example/", nullptr, kNotHttps},
        {"site.example", nullptr, kNotHttps},
        {"https://", nullptr, kNotHttps},
        {"", nullptr, kNotHttps},
        {"https://exa mple.com/", nullptr, kNotHttps},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        if (c.accepted) {
            EXPECT_EQ(core::endpointUri(QString::fromUtf8(c.address)).toString(), QString::fromUtf8(c.accepted));
        } else {
            EXPECT_EQ(formatErrorOf([&] { core::endpointUri(QString::fromUtf8(c.address)); }), c.error);
        }
    }
}

TEST(CompatibleEndpoint, CompletesChatAndSpeechPaths)
{
    // Only the missing part of the path is added: a bare host gains /v1/chat/completions, a base
    // ending in /v1 gains the rest, and a complete path just loses its trailing slash. A query
    // stays behind the new path. The path of a different endpoint is refused, not extended.
    const struct { const char *address; bool speech; const char *result; const char *error; } cases[] = {
        {"https://api.example", false, "https://api.example/v1/chat/completions", nullptr},
        {"https://api.example/v1/", false, "https://api.example/v1/chat/completions", nullptr},
        {"https://api.example/v1/chat/completions/", false, "https://api.example/v1/chat/completions", nullptr},
        {"https://api.example/compat/v1?x=1", false, "https://api.example/compat/v1/chat/completions?x=1", nullptr},
        {"https://api.example/v1/responses", false, nullptr, "请填写Chat Completions 地址或服务 Base URL"},
        {"https://api.example/v1/audio/speech", false, nullptr, "请填写Chat Completions 地址或服务 Base URL"},
        {"https://api.example/v1", true, "https://api.example/v1/audio/speech", nullptr},
        {"https://api.example/v1/chat/completions", true, nullptr, "请填写Speech 地址或服务 Base URL"},
        {"http://remote.example/v1", true, nullptr, "HTTP 仅用于本机开发；远程服务请使用 HTTPS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        if (c.result) {
            EXPECT_EQ(core::compatibleEndpoint(QString::fromUtf8(c.address), c.speech).toString(),
                      QString::fromUtf8(c.result));
        } else {
            EXPECT_EQ(formatErrorOf([&] { core::compatibleEndpoint(QString::fromUtf8(c.address), c.speech); }),
                      QString::fromUtf8(c.error));
        }
    }
}

TEST(OriginOf, KeepsSchemeHostAndPort)
{
    // An explicit port is kept, and none is added where the URL has none.
    EXPECT_EQ(core::originOf(QUrl(QStringLiteral("https://site.example:8443/a/b?c#d"))),
              QStringLiteral("https://site.example:8443"));
    EXPECT_EQ(core::originOf(QUrl(QStringLiteral("http://localhost/x"))), QStringLiteral("http://localhost"));
}
