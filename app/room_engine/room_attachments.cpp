/*
 * Sorts file names into upload purposes, tests ids against a pattern, and reduces a recognition
 * answer to plain text and a flag for truncated pages.
 */
#include "room_engine/room_attachments.h"

#include "core/js_regex.h"
#include "providers/llm_patterns.h"

namespace room_engine {

QString attachmentPurpose(const QString &fileName)
{
    // Compiled on first use and kept for later calls. The pattern is tied to the end of the name,
    // so "Plan.PDF" matches while "pdf.txt" does not.
    static const core::JsRegExp document(QString::fromLatin1(kRecognisedDocumentPattern), QStringLiteral("i"));
    return document.test(fileName) ? QStringLiteral("text_recognition") : QStringLiteral("user_data");
}

bool isAttachedFileId(const QString &id)
{
    static const core::JsRegExp fileId(QString::fromLatin1(providers::patterns::kDeepseekFileId));
    return fileId.test(id);
}

QString recognisedText(const core::Json &answer, bool speech)
{
    if (speech)
        return core::jsonScalarText(core::jsonMember(answer, "text"));
    QStringList pages;
    for (const core::Json &page : core::jsonRows(core::jsonMember(answer, "pages")))
        pages.append(core::jsonScalarText(core::jsonMember(page, "text")));
    return pages.join(QStringLiteral("\n\n"));
}

bool isRecognitionCut(const core::Json &answer)
{
    const core::Json pages = core::jsonRows(core::jsonMember(answer, "pages"));
    // An empty page list gives false, since any_of finds nothing in it.
    return std::any_of(pages.begin(), pages.end(),
                       [](const core::Json &page) { return core::isText(core::jsonMember(page, "finish_reason"), "length"); });
}

} // namespace room_engine
