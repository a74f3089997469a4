#pragma once

#include "core/appearance/site_catalogue.h"
#include "core/appearance/stored_choice_controller.h"

#include <QLocale>

namespace core {

// The interface language of the run: "zh" until a stored or chosen one replaces it. The
// choice is kept as the draft "site-language".
class LocaleController final : public StoredChoiceController
{
    Q_OBJECT

public:
    explicit LocaleController(DeviceRoomStorage &storage, QObject *parent = nullptr);
    explicit LocaleController(std::shared_ptr<DraftAccess> drafts, QObject *parent = nullptr);

    const QString &language() const { return m_language; }
    QLocale locale() const { return QLocale(m_language); }

    // False at once for a code other than "zh", "ja" and "en" or after dispose; else the
    // language changes (listeners hear of it before the write) and the result tells whether
    // the code was stored. The code is stored even when it is already the language.
    QCoro::Task<bool> setLanguage(QString code);

protected:
    void applyStored(const QString &stored) override;

private:
    QString m_language = QStringLiteral("zh");
};

// The run's LocaleController as the application context carries it.
class SiteLocaleScope
{
public:
    // The controller of the nearest scope above context (context itself when it is one), or
    // nullptr.
    static LocaleController *maybeOf(const QObject *context);
};

// The language of the nearest scope, "zh" without one.
QString siteLanguageOf(const QObject *context);

struct SiteTrOptions
{
    std::optional<QString> fallback;
    SiteParams params;
};

// The key's catalogue text in the language of context (see SiteCatalogues::message).
QString siteTr(const QObject *context, const QString &key, const SiteTrOptions &options = {});

// Any catalogue text, in any language, in the language of context; other text unchanged.
QString siteTranslate(const QObject *context, const QString &text);
// The same for a UTF-8 literal.
QString siteTranslate(const QObject *context, const char *text);

} // namespace core
