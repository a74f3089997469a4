#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace site_pages {

// One section of the privacy policy: its title and paragraphs.
struct PolicySection
{
    QString title;
    QStringList paragraphs;
};

// The privacy policy built into the application, in Chinese and English.
struct PrivacyPolicy
{
    // The version the page shows, also the date it was last updated.
    static QString version();
    static QString updatedAt() { return version(); }
    // The version a deletion request cites: the site still registers the two latest revisions,
    // which changed no deletion terms, under the one before them.
    static QString deletionPolicyVersion();
    // The eleven sections in the language ("en", else Chinese), with the operator's address.
    static QList<PolicySection> sections(bool english, const QString &contact);
};

} // namespace site_pages
