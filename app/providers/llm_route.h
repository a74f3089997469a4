#pragma once

#include "core/room_settings.h"
#include "room_context/wire/chat_headers.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace providers {

// How one chat turn reaches its model: the site's official model service, the site's chat relay
// or the provider directly, each also with DeepSeek's application extensions.
struct LlmRoute
{
    enum class Connection { Official, Relay, Direct };

    Connection connection = Connection::Direct;
    bool deepseek = false;
    // The full chat endpoint; for the official service the site's own.
    QUrl chatEndpoint;
    // The site address and its origin (official service and relay only).
    QUrl site;
    QString siteOrigin;

    // The first connection decisions, before anything is sent: official service when the chat
    // endpoint is one of the site's official paths, else the relay when "llmProxy" is on and the
    // endpoint is not Ollama's, else direct. Throws the format error of an unusable chat
    // endpoint (or site address), and core::ApiFailure
    // "站内直供地址与当前站点不匹配，请重新选择连接方式" when the settings ask for the site's service
    // but the endpoint is not the site's.
    static LlmRoute decide(const core::RoomSettings &settings);

    // Throws core::ApiFailure "自定义网关请关闭代理并使用直连" when DeepSeek's extensions would go
    // through the relay to another host than DeepSeek's.
    void checkRelay() const;

    bool isRelay() const { return connection == Connection::Relay; }
    // The protocol the answer is written in: "proxy" through the relay (without DeepSeek), else
    // the chat endpoint's.
    QString answerKind() const;
    // The protocol tool rounds are written in.
    QString toolProtocol() const;
    QUrl requestUrl(const core::RoomSettings &settings) const;

    // Headers of one request; the official service gets a new idempotency key every time.
    room_context::HeaderList headers(const core::RoomSettings &settings, const QUrl &requestUrl,
                                     const std::optional<QString> &cookie, const QString &expectedAccount,
                                     bool respectRefusal) const;
};

} // namespace providers
