#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <string>

namespace providers {

// What a frequent frame of a streamed answer says (a text or reasoning piece and the few members
// that decide how it is taken), read without building the frame's JSON tree. Reading gives up on
// frames that carry anything else: a finish or stop reason, usage, tool calls, a status, an
// error, a refusal, a second choice, a member of an unexpected kind or a member given twice. Such
// frames, and the rarer kinds below, are decoded from their whole tree.
struct FrameFacts
{
    // A member that is read only when it is a string (absent and null read alike).
    struct Text
    {
        bool present = false;
        std::string value;
    };

    Text model;
    Text type;
    // The relay's "text".
    Text text;
    // "delta" when it is a string (Responses); the members of "delta" when it is an object.
    Text delta;
    bool deltaIsObject = false;
    Text deltaType;
    Text deltaText;
    // "index" when it is an integer.
    bool hasIndex = false;
    qint64 index = 0;
    // "done" when it is a boolean.
    bool done = false;
    // The members of the "delta" of the one choice (index 0 or none) that "choices" may hold.
    Text content;
    Text choiceText;
    Text reasoning;
    // The members of "message" (Ollama).
    Text messageContent;
    Text messageThinking;
};

// Reads the JSON text of one frame into facts (whose strings keep their storage between frames).
// False when the frame is not one the facts cover, invalid JSON included.
bool readFrameFacts(QByteArrayView json, FrameFacts &facts);

} // namespace providers
