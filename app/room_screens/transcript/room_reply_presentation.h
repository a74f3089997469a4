#pragma once

#include <QString>
#include <QStringList>

namespace room_screens {

// Markdown worth rendering: at a line start (after optional blanks) a heading mark, a bullet, a
// numbered item or a tilde fence; or bold marks or a link anywhere. Not multi-line: the caret is
// only the start of the text, later line starts are reached through the newline.
inline constexpr char16_t kRoomMarkdownPattern[] = u"(^|\\n)\\s*(#{1,6} |[-*] |[0-9]+\\. |~~~)|\\*\\*|\\[[^\\]]+\\]\\(";

bool roomReplyHasMarkdown(const QString &text);

// How one reply is shown: plain sentence parts, one bubble each; a Markdown reply whole as rich
// text; a long Markdown reply as a few HTML chunks of at most six top-level blocks.
struct RoomReplyPresentation
{
    static constexpr qsizetype kChunkingLength = 6000;
    static constexpr int kBlocksPerChunk = 6;

    bool rich = false;
    QStringList parts;
    // "markdown", or "html" for chunked replies only.
    QString format = QStringLiteral("markdown");

    // A streaming reply is never rich: its Markdown is still incomplete.
    static RoomReplyPresentation of(const QString &text, bool streaming = false);

    bool operator==(const RoomReplyPresentation &) const = default;
};

// Whether of() parses text as a whole article to cut it into chunks: the one costly case.
bool roomReplyMayChunk(const QString &text);

// The HTML chunks of a long Markdown reply, or none (an empty list) when it should stay whole:
// it links inside itself, or its HTML yields fewer than two chunks. Lengths in UTF-16 units.
QStringList roomReplyChunks(const QString &markdown);

} // namespace room_screens
