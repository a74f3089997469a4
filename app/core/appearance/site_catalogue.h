#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

namespace core {

// The interface languages, in catalogue order: "zh" (the default), "ja", "en".
const QStringList &siteLanguages();
bool isSiteLanguage(const QString &code);

// Named values for "{name}" in a catalogue text, applied in list order.
using SiteParams = QList<std::pair<QString, QVariant>>;

// One catalogue row: its key and its text per language (a language may be missing). A map, as
// a hash table's smallest allocation holds 48 entries: for a thousand rows of three that was
// megabytes held for the whole run.
struct SiteCatalogueRow
{
    QString key;
    QMap<QString, QString> texts;
};

// The navigation, general and feature text catalogues with the reverse index from every
// navigation and general text to its key. Feature rows (one key prefix per screen) are found by
// key only: several share their Chinese with another row but read differently in Japanese or
// English, and the reverse index would turn one into the other. The shipped three are read from
// the application's resources on first use.
class SiteCatalogues
{
public:
    SiteCatalogues(QList<SiteCatalogueRow> navigation, QList<SiteCatalogueRow> general,
                   QList<SiteCatalogueRow> feature = {});

    static const SiteCatalogues &shipped();

    const QList<SiteCatalogueRow> &navigationRows() const { return m_navigation.rows; }
    const QList<SiteCatalogueRow> &generalRows() const { return m_general.rows; }
    const QList<SiteCatalogueRow> &featureRows() const { return m_feature.rows; }

    std::optional<QString> navigationText(const QString &language, const QString &key) const;
    std::optional<QString> generalText(const QString &language, const QString &key) const;
    std::optional<QString> featureText(const QString &language, const QString &key) const;

    // The key of a catalogue text in any language; "" when no row holds it. Where a text
    // occurs more than once, the navigation catalogue beats the general one, English beats
    // Japanese beats Chinese, and a later row beats an earlier one.
    QString sourceKey(const QString &text) const;

    // The key's text in language (navigation, then general, then feature rows), else in
    // Chinese, else the fallback, else the key itself, with every "{name}" of params replaced.
    QString message(const QString &language, const QString &key,
                    const std::optional<QString> &fallback = std::nullopt,
                    const SiteParams &params = {}) const;

private:
    struct Catalogue
    {
        QList<SiteCatalogueRow> rows;
        QHash<QString, QHash<QString, QString>> byLanguage;
    };
    static Catalogue index(QList<SiteCatalogueRow> rows);
    static std::optional<QString> lookup(const Catalogue &catalogue, const QString &language,
                                         const QString &key);

    Catalogue m_navigation;
    Catalogue m_general;
    Catalogue m_feature;
    QHash<QString, QString> m_sourceKeys;
};

// siteMessage over the shipped catalogues.
QString siteMessage(const QString &language, const QString &key,
                    const std::optional<QString> &fallback = std::nullopt,
                    const SiteParams &params = {});

// Reads catalogue rows from JSON Lines text ({"key", "zh", "ja", "en"} per line); blank lines
// are skipped. Throws core::FormatError on a malformed line.
QList<SiteCatalogueRow> parseCatalogueRows(const QByteArray &jsonLines);

} // namespace core
