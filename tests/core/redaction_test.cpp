/*
 * Checks that keys from the room settings and values from cookies are replaced by a marker in text
 * that came from outside. One Redaction is built from the settings and cookies and then applied to
 * each row; redactSecrets does the same in a single call.
 */
#include "core/redaction.h"
#include "core/room_settings.h"
#include "printers.h"

#include <gtest/gtest.h>

TEST(Redaction, RemovesEverySecretFromOutsideText)
{
    core::RoomSettings settings;
    settings.apiKey = QStringLiteral("sk-model-123");
    settings.ttsKey = QStringLiteral("tts-key-456");
    // The plus and slash change under percent-encoding, so the form mcp%2Bkey%2F789 has to be
    // caught as well as the plain key.
    settings.mcpKey = QStringLiteral("mcp+key/789");
    // The first cookie holds two pairs: the whole line, a single pair and a bare long value must
    // each be recognised on their own.
    const QStringList cookies = {QStringLiteral("orvessa_session=abcdef0123456789; theme=dark"),
                                 QStringLiteral("orvessa_reader=reader-token-42")};
    const struct { const char *text; const char *redacted; } cases[] = {
        {"Incorrect API key provided: sk-model-123.", "Incorrect API key provided: [redacted]."},
        {"sk-model-123 and again sk-model-123", "[redacted] and again [redacted]"},
        {"voice tts-key-456 / tools mcp+key/789", "voice [redacted] / tools [redacted]"},
        {"url ?key=mcp%2Bkey%2F789", "url ?key=[redacted]"},
        {"cookie: orvessa_session=abcdef0123456789; theme=dark", "cookie: [redacted]"},
        {"session abcdef0123456789 expired", "session [redacted] expired"},
        {"reader orvessa_reader=reader-token-42", "reader [redacted]"},
        // Short cookie values are preferences, not credentials: they stay readable.
        {"the dark theme", "the dark theme"},
        {"nothing secret here", "nothing secret here"},
    };
    const core::Redaction redaction(settings, cookies);
    for (const auto &c : cases)
        EXPECT_EQ(redaction.apply(QString::fromUtf8(c.text)), QString::fromUtf8(c.redacted)) << c.text;
    EXPECT_EQ(core::redactSecrets(QStringLiteral("x sk-model-123"), settings), QStringLiteral("x [redacted]"));
}

TEST(Redaction, EmptySecretsAndNestedSecrets)
{
    core::RoomSettings settings;
    // An empty secret must be skipped, as it would otherwise match at every position in the text.
    EXPECT_EQ(core::redactSecrets(QStringLiteral("plain text"), settings, {QString()}), QStringLiteral("plain text"));

    // A longer secret that contains a shorter one goes whole, not in pieces.
    core::Redaction redaction;
    // The shorter secret is added first on purpose: replacing in that order would leave
    // xx[redacted]xx. It also shows that a four-letter secret added directly is still removed,
    // unlike a short cookie value.
    redaction.addSecret(QStringLiteral("abcd"));
    redaction.addSecret(QStringLiteral("xxabcdxx"));
    EXPECT_EQ(redaction.apply(QStringLiteral("1 xxabcdxx 2 abcd")), QStringLiteral("1 [redacted] 2 [redacted]"));
}
