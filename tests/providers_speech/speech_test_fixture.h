/*
 * Shared ground for the speech tests: aliases, a ready-made set of room settings, and two helpers
 * that reduce a request or a JSON object to an ordered list of names. Tests change single settings
 * after the call and compare the lists by order as well as content.
 */
#pragma once

#include "core/json.h"
#include "core/room_settings.h"
#include "failure_text.h"
#include "fake_speech_provider.h"
#include "loopback_routing.h"
#include "printers.h"
#include "wait_for.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

namespace speech_test {

using core::Json;
using test_support::FakeSpeechProvider;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

inline core::RoomSettings speechSettings(const QString &ttsUrl, const QString &provider, Json options = Json::object())
{
    core::RoomSettings settings;
    settings.ttsUrl = ttsUrl;
    settings.ttsKey = QStringLiteral("tts-secret-77");
    settings.ttsModel = QStringLiteral("voice-model");
    settings.voice = QStringLiteral("kira");
    settings.ttsFormat = QStringLiteral("wav");
    // Written after the caller's options were passed in, so the provider argument wins over a
    // ttsProvider among them.
    options["ttsProvider"] = core::toUtf8(provider);
    settings.setOptions(std::move(options));
    return settings;
}

// The names of the given headers that a request carried, in the order they arrived.
inline QByteArrayList headerOrder(const RecordedRequest &request, const QByteArrayList &names)
{
    QByteArrayList present;
    for (const QByteArray &name : request.headerNames()) {
        // Names are compared byte for byte, so callers must spell them in the case headerNames()
        // returns. A header sent twice is listed twice.
        if (names.contains(name))
            present.append(name);
    }
    return present;
}

// Members come in the order Json iterates them. The tests expect orders that are not alphabetical,
// so they rely on Json keeping the order of the parsed text.
inline QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &member : object.items())
        keys.append(QString::fromStdString(member.key()));
    return keys;
}

} // namespace speech_test
