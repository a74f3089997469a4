/*
 * Builds one name filter for a file dialog from a label and a list of extensions.
 */
#include "file_dialogs.h"

namespace platform {

QString fileDialogNameFilter(const FileTypeFilter &filter)
{
    QStringList patterns;
    for (const QString &extension : filter.extensions) {
        QString clean;
        for (const QChar c : extension) {
            if (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'+' || c == u'.')
                clean.append(c);
        }
        // Leading dots go but inner ones stay: ".png" gives "*.png" and "tar.gz" gives "*.tar.gz".
        while (clean.startsWith(u'.'))
            clean.remove(0, 1);
        if (!clean.isEmpty() && !patterns.contains(QStringLiteral("*.") + clean))
            patterns.append(QStringLiteral("*.") + clean);
    }
    if (patterns.isEmpty())
        patterns.append(QStringLiteral("*"));
    QString label = filter.label;
    // Parentheses enclose the patterns and semicolons separate filters, so neither may remain in
    // the label.
    label.remove(u'(').remove(u')').remove(u';');
    label = label.simplified();
    if (label.isEmpty())
        return patterns.join(u' ');
    return QStringLiteral("%1 (%2)").arg(label, patterns.join(u' '));
}

} // namespace platform
