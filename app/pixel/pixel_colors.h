#pragma once

#include "core/json.h"

#include <QColor>
#include <QString>

// The colour texts of the pixel editor, in one place so that the table tests run the very
// patterns the code compiles.
namespace pixel {

// What every stored colour looks like: "#" and six lower-case hex digits.
inline constexpr const char *kStoredColorPattern = "^#[0-9a-f]{6}$";
// What a palette entry of a drawing file and a typed custom colour may look like.
inline constexpr const char *kColorInputPattern = "^#[0-9a-fA-F]{6}$";

inline constexpr const char *kDefaultInk = "#0b1020";
inline constexpr const char *kWhite = "#ffffff";

// The text form of value, trimmed and lower-cased, when it is a stored colour; else fallback
// unchanged.
QString pixelHex(const QString &value, const QString &fallback = QString::fromLatin1(kDefaultInk));
QString pixelHex(const core::Json &value, const QString &fallback = QString::fromLatin1(kDefaultInk));

// Whether text (as it stands) matches kColorInputPattern.
bool isColorInput(const QString &text);

// The opaque colour of a colour text (through pixelHex with its default fallback).
QColor pixelColor(const QString &text);

} // namespace pixel
