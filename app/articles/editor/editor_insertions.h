#pragma once

#include "articles/editor/format_edit_update.h"

#include <QList>
#include <functional>
#include <QString>

#include <optional>

namespace articles {

// One insertion into the body: text replaces the selection, or, with before or after given, the
// selection (or text when nothing is selected) is wrapped in them.
struct BodyInsertion
{
    QString text;
    QString before;
    QString after;
    // A selection of its own, from the start of the replaced range.
    std::optional<int> selectOffset;
    int selectLength = 0;
};

// A content block of the toolbar's menu and the syntax guide: its name and Markdown text.
struct EditorContentBlock
{
    QString name;
    QString text;
};

// The placeholder address of a new link and the gallery's two example pictures.
inline constexpr const char16_t *kEditorLinkPlaceholder = u"https://example.com/";
inline constexpr const char16_t *kEditorGalleryImage1 = u"https://example.com/image-1.jpg";
inline constexpr const char16_t *kEditorGalleryImage2 = u"https://example.com/image-2.jpg";

// The body's selection as a range: an invalid selection is a cursor at the end of the text.
std::pair<int, int> selectionRange(const TextEditingValue &value);

// The body after the insertion, with its new selection.
TextEditingValue applyInsertion(const TextEditingValue &value, const BodyInsertion &insertion);

// Prefixes every selected line (or the placeholder as one line), on lines of their own.
BodyInsertion blockInsertion(const TextEditingValue &value, const QString &prefix, const QString &placeholder);

// The content blocks, in menu order.
const QList<EditorContentBlock> &editorContentBlocks();

// What the content block inserts over the selection in the body's format, or none for a name
// outside the list. HTML bodies get the block converted to sanitised HTML.
std::optional<BodyInsertion> snippetInsertion(const TextEditingValue &value, const QString &name,
                                              const QString &format);

// What one toolbar format label does to the body. placeholder is the block placeholder in the
// interface language ("小标题" translated, say); it is asked for only where one is used.
std::optional<BodyInsertion> formatInsertion(const TextEditingValue &value, const QString &label,
                                             const QString &format,
                                             const std::function<QString(const QString &)> &placeholder);

// The embed dialog's result: the directive for an https address with a host and no user
// information, else none (the dialog stays open).
std::optional<QString> embedDirective(bool iframe, const QString &address, const QString &title,
                                      const QString &height);

// The height the iframe directive carries: the whole number in the field (420 when it is not
// one), held between 220 and 900.
int embedHeight(const QString &field);

} // namespace articles
