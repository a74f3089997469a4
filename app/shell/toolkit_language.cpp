/*
 * Switches Qt's default locale and its base translation to the given language. The language and
 * the installed translator are kept between calls, so repeating a language changes nothing.
 */
#include "shell/toolkit_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace shell {

void applyToolkitLanguage(const QString &language)
{
    static QString applied = QStringLiteral("en");
    static QTranslator *translator = nullptr;
    if (language == applied)
        return;
    applied = language;
    // Chinese is given with its region, which makes it the simplified variant.
    const QLocale locale(language == u"zh" ? QStringLiteral("zh_CN") : language);
    QLocale::setDefault(locale);
    // The old translator goes first, so if no new one loads, Qt's strings fall back to English and
    // not to the previous language.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    // Qt's strings are English already.
    if (language == u"en")
        return;
    auto *loaded = new QTranslator;
    if (loaded->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(loaded);
        translator = loaded;
    } else {
        delete loaded;
    }
}

} // namespace shell
