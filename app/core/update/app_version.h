#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace core {

// A Semantic Versioning 2.0.0 version with an optional leading "v", as release tags and the
// installed application spell it. Core numbers are kept as canonical decimal digit runs so that
// they compare by value at any size.
class AppVersion
{
public:
    // None when text is longer than 128 characters or is not a version (core numbers and numeric
    // pre-release identifiers with leading zeros included). Build metadata is accepted and dropped.
    static std::optional<AppVersion> parse(const QString &text);

    // Semantic Versioning precedence: negative, zero or positive.
    int compareTo(const AppVersion &other) const;

    // Major, minor and patch as decimal digits without leading zeros.
    const QStringList &core() const { return m_core; }
    const QStringList &prerelease() const { return m_prerelease; }
    // The text the version was parsed from, unchanged.
    const QString &text() const { return m_text; }
    // "1.2.3": the core numbers only.
    QString base() const { return m_core.join(QLatin1Char('.')); }

private:
    AppVersion(QStringList core, QStringList prerelease, QString text)
        : m_core(std::move(core)), m_prerelease(std::move(prerelease)), m_text(std::move(text)) {}

    QStringList m_core;
    QStringList m_prerelease;
    QString m_text;
};

} // namespace core
