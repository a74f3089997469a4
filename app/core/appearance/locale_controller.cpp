/*
 * Keeps the interface language and turns catalogue texts into it. A code arrives either from the
 * user through setLanguage or from storage through applyStored, and both accept only site
 * languages and announce only a real change. The free functions find the controller from a context
 * object, read its language and look the text up, so a caller needs no controller of its own.
 */
#include "core/appearance/locale_controller.h"

#include "core/app_context.h"

namespace core {

namespace {


} // namespace

LocaleController::LocaleController(DeviceRoomStorage &storage, QObject *parent)
    : LocaleController(deviceDrafts(storage), parent)
{
}

LocaleController::LocaleController(std::shared_ptr<DraftAccess> drafts, QObject *parent)
    : StoredChoiceController(std::move(drafts), QStringLiteral("site-language"), parent)
{
}

QCoro::Task<bool> LocaleController::setLanguage(QString code)
{
    if (isDisposed() || !isSiteLanguage(code))
        co_return false;
    noteChoice();
    if (code != m_language) {
        m_language = code;
        emit changed();
    }
    co_return co_await storeChoice(code);
}

void LocaleController::applyStored(const QString &stored)
{
    // Unlike setLanguage this writes nothing back, since the code has just come from storage.
    if (!isSiteLanguage(stored) || stored == m_language)
        return;
    m_language = stored;
    emit changed();
}

LocaleController *SiteLocaleScope::maybeOf(const QObject *context)
{
    if (auto *controller = qobject_cast<LocaleController *>(const_cast<QObject *>(context)))
        return controller;
    const AppContext *app = AppContext::of(context);
    return app ? app->locale : nullptr;
}

QString siteLanguageOf(const QObject *context)
{
    const LocaleController *controller = SiteLocaleScope::maybeOf(context);
    return controller ? controller->language() : siteLanguages().constFirst();
}

QString siteTr(const QObject *context, const QString &key, const SiteTrOptions &options)
{
    return siteMessage(siteLanguageOf(context), key, options.fallback, options.params);
}

QString siteTranslate(const QObject *context, const char *text)
{
    return siteTranslate(context, QString::fromUtf8(text));
}

QString siteTranslate(const QObject *context, const QString &text)
{
    // The text itself is the way in: its key is looked up first, and the text stays as fallback
    // for that key.
    const QString key = SiteCatalogues::shipped().sourceKey(text);
    if (key.isEmpty())
        return text;
    return siteTr(context, key, {.fallback = text});
}

} // namespace core

#include "moc_locale_controller.cpp"
