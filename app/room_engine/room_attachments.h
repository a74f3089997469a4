#pragma once

#include "core/json.h"

#include <QString>

namespace room_engine {

// A file name of a PDF, Word or PowerPoint document: its text is recognised page by page.
inline constexpr const char *kRecognisedDocumentPattern = R"(\.(pdf|docx?|pptx?)$)";

// At most this many files go with one turn.
inline constexpr int kMaxAttachedFiles = 5;

// "text_recognition" for documents matching kRecognisedDocumentPattern (any case), else "user_data".
QString attachmentPurpose(const QString &fileName);
// A file id the DeepSeek application may hand back; anything else is not a finished upload.
bool isAttachedFileId(const QString &id);

// The text a recognition answered: the "text" of a speech answer, or the "text" of every page of
// a page answer joined with an empty line.
QString recognisedText(const core::Json &answer, bool speech);
// Some recognised page was cut off at the service's length limit.
bool isRecognitionCut(const core::Json &answer);

} // namespace room_engine
