#pragma once

#include "services/file_dialogs.h"

#include <QByteArray>
#include <QString>

namespace core {
class RoomSettings;
}

namespace room_screens {

// What the composer's file and OCR buttons accept, and how a text document joins the draft.
namespace room_document {

inline constexpr int kMaxDraftLength = 12000;
inline constexpr qint64 kDirectLimit = 104857600;
inline constexpr qint64 kDefaultLimit = 8388608;

// The open dialog's filter: pictures and documents to read (ocr), documents to upload (the
// DeepSeek extensions), or plain text documents.
platform::FileTypeFilter filter(bool ocr, bool deepseek);
// 100 MB straight to DeepSeek (extensions on, no official service, no proxy), else 8 MB.
qint64 sizeLimit(const core::RoomSettings &settings);
// "文件不能超过 8 MB" / "文件不能超过 100 MB".
QString tooLargeMessage(qint64 limit);
// The file's type by name and content; "application/octet-stream" when unknown.
QString mediaType(const QString &path);
// The file's text; throws when the bytes are not strict UTF-8.
QString strictUtf8(const QByteArray &bytes);
// The draft, "【附件：<name>】" and the text, the empty ones left out, joined by a blank line.
QString draftWithDocument(const QString &draft, const QString &fileName, const QString &text);

} // namespace room_document

} // namespace room_screens
