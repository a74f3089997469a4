#pragma once

#include <QString>

namespace articles {

// A text field's editing state. Offsets count UTF-16 code units; a selection with a negative end
// is invalid, and a composing range with start == end (or negative ends) holds nothing.
struct TextEditingValue
{
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    bool isCursor() const { return selectionBase == selectionExtent; }
    bool composing() const { return composingStart >= 0 && composingEnd > composingStart; }
    bool operator==(const TextEditingValue &) const = default;
};

// The Markdown body's list continuation: a typed line break after a bullet, number, task or
// quote marker starts the next line with the same marker (the next number); a line holding
// only a marker loses it instead. Lines inside a fenced code block and every other edit pass
// unchanged, returning produced itself.
TextEditingValue formatEditUpdate(const TextEditingValue &old, const TextEditingValue &produced);

// A run of ASCII digits plus one, as decimal text of any length, without leading zeros.
QString incrementDecimal(QStringView digits);

} // namespace articles
