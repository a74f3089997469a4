#pragma once

#include <QColor>
#include <QString>

namespace articles {

// Readers for the few CSS value forms the article style sheet writes.

// "12px", "1.8em", ".7em", "0", "100%" (of percentBase); unreadable values give fallback.
double cssLength(const QString &value, double em, double fallback = 0, double percentBase = 0);
// "rgba(R,G,B,A)" or "#RRGGBB"; an invalid colour otherwise.
QColor cssColor(const QString &value);
// The colour of a border shorthand ("1px solid rgba(...)"); invalid for "0" or none.
QColor cssBorderColor(const QString &value);
double cssBorderWidth(const QString &value);

struct CssBox
{
    double top = 0;
    double right = 0;
    double bottom = 0;
    double left = 0;
};
// The one- to four-value shorthand of margin and padding.
CssBox cssBox(const QString &value, double em);

} // namespace articles
