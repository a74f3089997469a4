#pragma once

#include "room_context/wire/chat_headers.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkReply;

namespace providers {

// A request to a model service: no redirect, no cookie but the ones in headers.
QNetworkRequest modelRequest(const QUrl &url, const room_context::HeaderList &headers);

// The beginning of a provider's refusal, lower-cased: the body is read until it ends or more
// than 65,536 bytes arrived, each piece within pieceLimit; malformed UTF-8 is replaced.
QCoro::Task<QString> readRefusal(QPointer<QNetworkReply> reply, std::chrono::milliseconds pieceLimit);

// The body of a failed answer of the site's relay, at most 8,192 bytes: a piece that would pass
// that size is left out, a later smaller one may still be kept.
QCoro::Task<QByteArray> readOfficialFailureBody(QPointer<QNetworkReply> reply, std::chrono::milliseconds pieceLimit);

// The code points of text one at a time, each after pace, while isCurrent holds.
QCoro::AsyncGenerator<QString> pacedCodePoints(QString text, std::chrono::milliseconds pace,
                                               std::function<bool()> isCurrent);

} // namespace providers
