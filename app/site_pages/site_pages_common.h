#pragma once

#include <QString>

namespace site_pages {

// One text written out in the three interface languages; any language but "en" and "ja" reads
// the Chinese one.
struct Phrase
{
    const char *zh;
    const char *en;
    const char *ja;

    QString in(const QString &language) const
    {
        if (language == u"en")
            return QString::fromUtf8(en);
        if (language == u"ja")
            return QString::fromUtf8(ja);
        return QString::fromUtf8(zh);
    }
};

} // namespace site_pages
