/*
 * Measures and cuts text in the three units the limits use: UTF-16 units, code points and UTF-8
 * bytes. The functions are stateless and scan from the front, treating a high surrogate followed
 * by a low one as a single character. utf8SequenceLength works on raw bytes instead and judges one
 * sequence at a time, so a caller can resume when more bytes arrive.
 */
#include "core/text_measure.h"

namespace core {

qsizetype codePointCount(const QString &text)
{
    qsizetype count = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

qsizetype utf8ByteCount(const QString &text)
{
    qsizetype bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            // Four bytes cover both units of the pair, so the second one is skipped; a lone
            // surrogate falls through to three.
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

int utf8SequenceLength(const uchar *p, qsizetype available)
{
    const uchar lead = p[0];
    if (lead < 0x80)
        return 1;
    int length;
    // Only the second byte has a narrower range, and only after four lead bytes. ED A0 gives -1
    // because ED caps it at 9F, which shuts out the surrogates.
    uchar secondLow = 0x80, secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondLow = 0xA0;
        else if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return -1;
    }
    // Bytes are judged before the end of input is reported: E2 82 with two available gives 0, but
    // E2 41 gives -1 at once.
    for (int i = 1; i < length; ++i) {
        if (i >= available)
            return 0;
        const uchar low = i == 1 ? secondLow : 0x80;
        const uchar high = i == 1 ? secondHigh : 0xBF;
        if (p[i] < low || p[i] > high)
            return -1;
    }
    return length;
}

QString leftUtf16(const QString &text, qsizetype maxUnits)
{
    if (maxUnits <= 0)
        return {};
    if (text.size() <= maxUnits)
        return text;
    qsizetype cut = maxUnits;
    // The text is longer than maxUnits here, so at(cut) exists. With "a" plus one surrogate pair
    // and maxUnits 2, the cut would fall inside the pair and moves to 1.
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut);
}

QString leftCodePoints(const QString &text, qsizetype maxCodePoints)
{
    qsizetype units = 0;
    qsizetype points = 0;
    const qsizetype size = text.size();
    // A limit of zero or less never enters the loop and gives an empty text; a limit past the end
    // gives the whole text.
    while (units < size && points < maxCodePoints) {
        if (text.at(units).isHighSurrogate() && units + 1 < size && text.at(units + 1).isLowSurrogate())
            ++units;
        ++units;
        ++points;
    }
    return text.left(units);
}

bool isWhiteSpace(char16_t unit)
{
    switch (unit) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

QString trimmedWhiteSpace(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text.at(begin).unicode()))
        ++begin;
    // Stopping at begin makes an all-blank text come out empty rather than with a negative length.
    while (end > begin && isWhiteSpace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace core
