#pragma once

#include <QByteArrayView>

#include <cstdint>

// Feeds an event stream, cut into chunks by the chunking byte, to the DeepSeek reply decoder as
// the chat client does; traps when the decoder breaks a promise about what it lets through.
void fuzzDeepseekReply(QByteArrayView body, uint8_t chunking);
