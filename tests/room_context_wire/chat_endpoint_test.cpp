/*
 * Checks how a typed chat address becomes the URL a turn is sent to, and which protocol that URL
 * stands for. Table tests pass each address through roomChatEndpoint and hand the finished
 * endpoint to roomProtocol, so the two must agree on how a path ends. Unusable addresses surface
 * as core::FormatError, whose message is compared with the exact user-facing text. The remaining
 * tests cover the accepted form of a Claude workspace id and turnChatEndpoint, which works from
 * whole room settings and also reports whether the site's own service is used.
 */
#include "core/failures.h"
#include "core/room_settings.h"
#include "printers.h"
#include "room_context/wire/chat_endpoint.h"

#include <gtest/gtest.h>

#include <optional>

using room_context::claudeWorkspaceId;
using room_context::roomChatEndpoint;
using room_context::roomProtocol;

namespace {

// An accepted address gives nullopt, which equals no QString, not even an empty one, so a refusal
// that stops happening fails the comparison. Exceptions of other types pass through and fail the
// test.
std::optional<QString> formatError(const QString &address)
{
    try {
        roomChatEndpoint(address);
    } catch (const core::FormatError &error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace

TEST(RoomChatEndpoint, CompletesEachProtocolPath)
{
    // Host, port and path decide together: /api ends as /api/chat on localhost:11434 but as
    // /api/chat/completions on llm.example, where no port is written. An address that already
    // names a full endpoint gains nothing and loses its trailing slashes, so /v1/responses///
    // becomes /v1/responses.
    const struct { const char *address; const char *endpoint; const char *kind; } cases[] = {
        {"http://localhost:11434/v1/chat/completions", "http://localhost:11434/v1/chat/completions", "openai"},
        {"http://localhost:11434", "http://localhost:11434/api/chat", "ollama"},
        {"http://localhost:11434/api/", "http://localhost:11434/api/chat", "ollama"},
        {"http://localhost:11434/v1", "http://localhost:11434/v1/chat/completions", "openai"},
        {"https://llm.example", "https://llm.example/v1/chat/completions", "openai"},
        {"https://llm.example/v1/", "https://llm.example/v1/chat/completions", "openai"},
        {"https://llm.example/v1/responses/", "https://llm.example/v1/responses", "responses"},
        {"https://llm.example/v1/responses///", "https://llm.example/v1/responses", "responses"},
        {"https://llm.example/anthropic", "https://llm.example/anthropic/v1/messages", "anthropic"},
        {"https://api.anthropic.com", "https://api.anthropic.com/v1/messages", "anthropic"},
        {"https://api.anthropic.com/v1", "https://api.anthropic.com/v1/messages", "anthropic"},
        {"https://api.anthropic.com/proxy/", "https://api.anthropic.com/proxy/v1/messages", "anthropic"},
        {"https://llm.example/api/chat", "https://llm.example/api/chat", "ollama"},
        {"https://llm.example/api", "https://llm.example/api/chat/completions", "openai"},
        // Ollama's port counts only when written or implied by the scheme, and only for a bare path.
        {"https://llm.example:11434", "https://llm.example:11434/api/chat", "ollama"},
        {"http://localhost:11434/other", "http://localhost:11434/other/chat/completions", "openai"},
        // The query stays in every case.
        {"https://llm.example/v1?api-version=2", "https://llm.example/v1/chat/completions?api-version=2", "openai"},
        {"https://llm.example/v1/messages/?beta=1", "https://llm.example/v1/messages?beta=1", "anthropic"},
        {"  https://llm.example/compat/chat/completions//  ", "https://llm.example/compat/chat/completions", "openai"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const QUrl endpoint = roomChatEndpoint(QString::fromUtf8(c.address));
        EXPECT_EQ(endpoint.toString(), QString::fromUtf8(c.endpoint));
        // The protocol is read from the completed endpoint, not from the typed address, since a
        // bare host has no path to read it from.
        EXPECT_EQ(roomProtocol(endpoint), QString::fromUtf8(c.kind));
    }
}

TEST(RoomChatEndpoint, RefusesUnusableAddresses)
{
    const QString speech = QStringLiteral("请填写Chat Completions 地址或服务 Base URL");
    // Both spellings must be refused, so a trailing slash may not hide the speech path.
    EXPECT_EQ(formatError(QStringLiteral("https://llm.example/v1/audio/speech")), speech);
    EXPECT_EQ(formatError(QStringLiteral("https://llm.example/v1/audio/speech/")), speech);
    // Plain http passes for localhost in the table above; the same scheme with a remote host is
    // refused.
    EXPECT_EQ(formatError(QStringLiteral("http://llm.example/v1")), QStringLiteral("HTTP 仅用于本机开发；远程服务请使用 HTTPS"));
    EXPECT_EQ(formatError(QStringLiteral("llm.example/v1")), QStringLiteral("请输入完整的 HTTPS 地址"));
    // A null string gets the same message as an address without a scheme.
    EXPECT_EQ(formatError(QString()), QStringLiteral("请输入完整的 HTTPS 地址"));
}

// The ending of the path decides, so /x/api/chat is still ollama, and a path with no known ending
// falls back to openai.
TEST(RoomProtocol, ReadsThePathAsItStands)
{
    // A trailing "/" is not removed here: only roomChatEndpoint cleans the path.
    const struct { const char *url; const char *kind; } cases[] = {
        {"https://h.example/v1/responses", "responses"},
        {"https://h.example/v1/responses/", "openai"},
        {"https://h.example/v1/messages", "anthropic"},
        {"https://h.example/api/chat", "ollama"},
        {"https://h.example/x/api/chat", "ollama"},
        {"https://h.example/v1/chat/completions", "openai"},
        {"https://h.example/anything", "openai"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(roomProtocol(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.kind)) << c.url;
}

TEST(ClaudeWorkspaceId, AcceptsOnlyTheWorkspaceForm)
{
    // Outer blanks and the line break are trimmed before the form is checked; a blank inside the
    // id, as in a later case, still refuses it.
    EXPECT_EQ(claudeWorkspaceId(QStringLiteral("  wrkspc_01AbC-x_9 \n")), QStringLiteral("wrkspc_01AbC-x_9"));
    EXPECT_EQ(claudeWorkspaceId(QStringLiteral("wrkspc_")), QString());
    // After the prefix, 120 characters still pass, while 0 and 121 do not. A null and an empty
    // QString compare equal, so the refusal checks accept either.
    EXPECT_EQ(claudeWorkspaceId(QStringLiteral("wrkspc_") + QString(120, u'a')), QStringLiteral("wrkspc_") + QString(120, u'a'));
    EXPECT_EQ(claudeWorkspaceId(QStringLiteral("wrkspc_") + QString(121, u'a')), QString());
    EXPECT_EQ(claudeWorkspaceId(QStringLiteral("wrkspc_a b")), QString());
    EXPECT_EQ(claudeWorkspaceId(QStringLiteral("wrkspc_ä")), QString());
    EXPECT_EQ(claudeWorkspaceId(QStringLiteral("WRKSPC_abc")), QString());
}

TEST(TurnChatEndpoint, TheSitesOwnPathsGoToItsServiceOnlyFromAUsableSite)
{
    // A null endpoint marks a row that must throw; its official value is never compared. The
    // deepseek row shows the rest of the path after /official-api/v1 being replaced for the site's
    // own service, while other.example with an /official-api/v1 path counts as an ordinary
    // address.
    const struct { const char *site; const char *chat; const char *endpoint; bool official; } cases[] = {
        {"https://site.example", "https://site.example/official-api/v1/", "https://site.example/official-api/v1/chat/completions", true},
        {"https://site.example", "https://site.example/official-api/v1/deepseek/chat/completions",
         "https://site.example/official-api/v1/chat/completions", true},
        {"https://site.example", "https://other.example/official-api/v1", "https://other.example/official-api/v1/chat/completions", false},
        {"http://localhost:8080", "http://localhost:8080/official-api/v1", "http://localhost:8080/official-api/v1/chat/completions", true},
        // Plain http to another machine is refused for the site as for any typed address.
        {"http://site.example", "http://site.example/official-api/v1", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chat);
        core::RoomSettings settings;
        settings.siteUrl = QString::fromUtf8(c.site);
        settings.llmUrl = QString::fromUtf8(c.chat);
        // The throwing row is handled apart, because an exception from the plain call below would
        // end the test and skip the rows after it.
        if (!c.endpoint) {
            EXPECT_THROW(room_context::turnChatEndpoint(settings), core::FormatError);
            continue;
        }
        const room_context::TurnEndpoint endpoint = room_context::turnChatEndpoint(settings);
        EXPECT_EQ(endpoint.url.toString(), QString::fromUtf8(c.endpoint));
        EXPECT_EQ(endpoint.official, c.official);
    }
}
