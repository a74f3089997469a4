/*
 * Sends and reads parts of a model exchange as coroutines. The two body readers pull pieces from
 * core::replyChunks, with pieceLimit as the idle limit between pieces, and differ in how they
 * treat their size bound. The pacing generator runs on text that is already complete and lets its
 * consumer see it arrive bit by bit.
 */
#include "providers/llm_exchange.h"

#include "core/async.h"
#include "core/http_exchange.h"

#include <QNetworkReply>

namespace providers {
namespace {

constexpr qsizetype kRefusalBytes = 65'536;
constexpr qsizetype kOfficialFailureBytes = 8'192;

} // namespace

QNetworkRequest modelRequest(const QUrl &url, const room_context::HeaderList &headers)
{
    QNetworkRequest request = core::manualRequest(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    return request;
}

QCoro::Task<QString> readRefusal(QPointer<QNetworkReply> reply, std::chrono::milliseconds pieceLimit)
{
    QByteArray collected;
    QCoro::AsyncGenerator<QByteArray> pieces = core::replyChunks(reply, core::ReplyReading{.idle = pieceLimit});
    auto piece = co_await pieces.begin();
    while (piece != pieces.end()) {
        collected += *piece;
        // Checked after appending, so the piece that crosses the bound is kept whole: 65,000 bytes
        // plus a piece of 1,000 gives 66,000 and ends the reading.
        if (collected.size() > kRefusalBytes)
            break;
        co_await ++piece;
    }
    co_return QString::fromUtf8(collected).toLower();
}

QCoro::Task<QByteArray> readOfficialFailureBody(QPointer<QNetworkReply> reply, std::chrono::milliseconds pieceLimit)
{
    QByteArray kept;
    QCoro::AsyncGenerator<QByteArray> pieces = core::replyChunks(reply, core::ReplyReading{.idle = pieceLimit});
    auto piece = co_await pieces.begin();
    while (piece != pieces.end()) {
        if (kept.size() + (*piece).size() <= kOfficialFailureBytes)
            kept += *piece;
        co_await ++piece;
    }
    co_return kept;
}

QCoro::AsyncGenerator<QString> pacedCodePoints(QString text, std::chrono::milliseconds pace,
                                               std::function<bool()> isCurrent)
{
    for (qsizetype at = 0; at < text.size();) {
        // A surrogate pair must leave as one piece, or the receiver gets half a character; a lone
        // surrogate goes out alone.
        const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
        QString piece = text.mid(at, pair ? 2 : 1);
        at += piece.size();
        co_await core::delay(pace);
        // Asked after the wait, because the turn may have been replaced during it; the pending
        // piece is then dropped.
        if (!isCurrent())
            co_return;
        co_yield piece;
    }
}

} // namespace providers
