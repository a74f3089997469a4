/*
 * Works out which files the document buttons offer, how large one may be and how its content joins
 * the draft. The functions keep no state between calls; mediaType() is the one that looks at a
 * file, and strictUtf8() reports bad bytes by throwing.
 */
#include "room_screens/composer/room_document_import.h"

#include "core/room_settings.h"
#include "providers/deepseek.h"

#include <QMimeDatabase>
#include <QStringDecoder>

#include <stdexcept>

namespace room_screens::room_document {

platform::FileTypeFilter filter(bool ocr, bool deepseek)
{
    // The ocr list wins even when deepseek is also true.
    if (ocr)
        return {QStringLiteral("图片或文档"), {"png", "jpg", "jpeg", "pdf", "docx"}};
    if (deepseek)
        return {QStringLiteral("文档"), {"txt", "md", "csv", "json", "pdf", "doc", "docx", "ppt", "pptx"}};
    return {QStringLiteral("文档"), {"txt", "md", "csv", "json", "log"}};
}

qint64 sizeLimit(const core::RoomSettings &settings)
{
    const core::Json &options = settings.options();
    const auto proxy = options.find("llmProxy");
    const bool proxied = proxy != options.end() && core::isTrue(*proxy);
    if (providers::Deepseek::supported(settings) && !settings.officialChatEndpoint() && !proxied)
        return kDirectLimit;
    return kDefaultLimit;
}

QString tooLargeMessage(qint64 limit)
{
    // Integer division: 8388608 gives 8 and 104857600 gives 100, and a limit between whole
    // megabytes is rounded down.
    return QStringLiteral("文件不能超过 %1 MB").arg(limit / (1024 * 1024));
}

QString mediaType(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
}

QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so the type must stay spelled
    // out and hasError() be read afterwards.
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw std::runtime_error("not UTF-8 text");
    return text;
}

QString draftWithDocument(const QString &draft, const QString &fileName, const QString &text)
{
    QStringList parts;
    for (const QString &part : {draft, QStringLiteral("【附件：%1】").arg(fileName), text}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace room_screens::room_document
