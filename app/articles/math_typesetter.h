#pragma once

#include "articles/katex_box.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace articles {

// TeX longer than this is shown as source, never typeset.
inline constexpr qsizetype kMaxTypesetTex = 4000;

struct TypesetMath
{
    // KaTeX could not lay the source out.
    bool failed = false;
    MathBox box;
};

// The typeset form of tex at fontPixels, from a cache by TeX, display and size; null while KaTeX
// works on it on the script worker, and ready runs (on the UI thread, while context lives) once
// it is there.
std::shared_ptr<const TypesetMath> typesetMath(const QString &tex, bool display, double fontPixels, QObject *context,
                                               std::function<void()> ready);

} // namespace articles
