#pragma once

#include <QRegularExpression>
#include <QString>

#include <functional>

namespace core {

// A regular expression written in ECMAScript syntax, run by QRegularExpression with JavaScript
// semantics: "$" is the end of input (or of a line with "m"), "." stops at every line terminator
// (unless "s"), "\s" is Unicode white space while "\d", "\w" and "\b" stay ASCII, "\uXXXX",
// "\u{...}" (with "u"), "[^]" and "\p{Script=...}" are understood.
// Flags: "i", "m", "s", "u", "g" and "y"; "g" makes replace() replace every match.
class JsRegExp
{
public:
    JsRegExp() = default;
    explicit JsRegExp(const QString &pattern, const QString &flags = {});

    bool isValid() const { return m_regex.isValid(); }
    QString errorString() const { return m_regex.errorString(); }
    const QString &source() const { return m_source; }
    const QString &flags() const { return m_flags; }
    bool isGlobal() const { return m_global; }
    // The translated expression, for callers that need QRegularExpression itself.
    const QRegularExpression &regularExpression() const { return m_regex; }

    // True when the expression matches anywhere in text (or at from, with "y").
    bool test(const QString &text, qsizetype from = 0) const;
    // The first match at or after from (exactly at from, with "y").
    QRegularExpressionMatch match(const QString &text, qsizetype from = 0) const;
    // As match(), for text known to be valid UTF-16 (decoded from UTF-8, say): skips the validity
    // check that otherwise costs a pass over the whole text on every call, which adds up when a
    // long text is matched at many positions.
    QRegularExpressionMatch matchValid(const QString &text, qsizetype from = 0) const;
    // Every match, left to right; an empty match advances by one position.
    QList<QRegularExpressionMatch> matchAll(const QString &text) const;

    // String.prototype.replace: the first match, or every match with "g". The replacement
    // understands "$$", "$&", "$`", "$'", "$1".."$99" and "$<name>".
    QString replace(const QString &text, const QString &replacement) const;
    QString replace(const QString &text,
                    const std::function<QString(const QRegularExpressionMatch &)> &replacer) const;
    // String.prototype.split with this expression as separator (captures are included).
    QStringList split(const QString &text) const;

    // The pattern as QRegularExpression reads it; exposed for the table test.
    static QString translatePattern(const QString &pattern, const QString &flags);

private:
    QString m_source;
    QString m_flags;
    bool m_global = false;
    bool m_sticky = false;
    QRegularExpression m_regex;
};

// Expands a JavaScript replacement template for one match.
QString expandJsReplacement(const QString &replacement, const QRegularExpressionMatch &match,
                            const QString &subject);

} // namespace core
