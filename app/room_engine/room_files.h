#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace platform {
class FileDialogs;
}

namespace room_engine {

// Neither open function reads a file over 20 MiB.
inline constexpr qint64 kRoomFileMaxBytes = 20'971'520;
// Pictures whose header reports more pixels are refused before any decoding.
inline constexpr qint64 kRoomImageMaxPixels = 100'000'000;
// The PNG a chat request and the site's upload accept.
inline constexpr qint64 kRoomImageMaxPngBytes = 524'288;
inline constexpr int kRoomImageMaxSide = 1600;
inline constexpr int kRoomImageMinSide = 300;

// Saves bytes, unchanged, where the user chooses in the save dialog. False when the user
// cancelled; a failed write throws platform::PlatformError with the system's reason and leaves
// any earlier file at that path as it was.
QCoro::Task<bool> exportRoomFile(platform::FileDialogs &dialogs, QByteArray bytes, QString suggestedName,
                                 QString mimeType);

// The text of a JSON archive the user picks; none when cancelled. Throws core::ApiFailure
// "存档不能超过 20 MB", core::FormatError for text that is not UTF-8, platform::PlatformError when
// the file cannot be read.
QCoro::Task<std::optional<QString>> importRoomFile(platform::FileDialogs &dialogs);

// The prepared image record of a picture the user picks; none when cancelled. Throws
// core::ApiFailure "图片不能超过 20 MB" and the failures of prepareRoomImage. Reading and preparing
// run on a worker thread: decoding a large picture takes seconds.
QCoro::Task<std::optional<core::Json>> pickRoomImage(platform::FileDialogs &dialogs);

// Turns a picture into {"name", "type": "image/png", "size", "dataUrl"} with a PNG of at most
// 512 KiB whose longer side is at most 1,600 pixels (never enlarged), trying smaller sides down
// to 379. Throws core::ApiFailure "图片不能超过 20 MB", "图片尺寸过大" or "图片压缩失败，请选择较小的图片",
// and platform::PlatformError with the decoder's reason for a picture it cannot read. Safe to
// call on any thread.
core::Json prepareRoomImage(const QByteArray &bytes, const QString &name);

} // namespace room_engine
