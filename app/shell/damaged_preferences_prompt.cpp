/*
 * Turns a damaged store error into a modal question and returns the user's answer. The body comes
 * from damagedPreferencesMessage, and all wording is looked up in the site catalogue by key, in
 * the language passed in, so no locale controller is needed.
 */
#include "shell/damaged_preferences_prompt.h"

#include "core/appearance/site_catalogue.h"
#include "damaged_store_error.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace shell {

namespace {

QString text(const QString &language, const char *key, const core::SiteParams &params = {})
{
    return core::siteMessage(language, QString::fromLatin1(key), std::nullopt, params);
}

} // namespace

QString damagedPreferencesMessage(const QString &language, const platform::DamagedStoreError &error)
{
    // Any damage other than NotAStore is described as garbled, so a new kind would need its own
    // key here.
    const char *cause = error.damage() == platform::DamagedStoreError::Damage::NotAStore
                            ? "damagedPreferences.notAStore"
                            : "damagedPreferences.garbled";
    return text(language, cause) + QStringLiteral("\n\n")
        + text(language, "damagedPreferences.where", {{QStringLiteral("path"), QDir::toNativeSeparators(error.filePath())}})
        + QStringLiteral("\n\n") + text(language, "damagedPreferences.choice");
}

DamagedPreferencesChoice askAboutDamagedPreferences(const QString &language, const platform::DamagedStoreError &error)
{
    QMessageBox box(QMessageBox::Warning, text(language, "brand"), text(language, "damagedPreferences.title"));
    box.setObjectName(QStringLiteral("damaged-preferences"));
    box.setInformativeText(damagedPreferencesMessage(language, error));
    // The path is worth copying into a file manager.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *setAside = box.addButton(text(language, "damagedPreferences.setAside"), QMessageBox::AcceptRole);
    setAside->setObjectName(QStringLiteral("damaged-preferences-set-aside"));
    QPushButton *quit = box.addButton(text(language, "damagedPreferences.quit"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("damaged-preferences-quit"));
    box.setDefaultButton(setAside);
    // Escape and the window's close button count as quit, so leaving the box without an answer
    // does not set the file aside.
    box.setEscapeButton(quit);
    box.exec();
    // With custom buttons the value exec returns is opaque, so the clicked button itself is
    // compared; anything but setAside means Quit.
    return box.clickedButton() == setAside ? DamagedPreferencesChoice::SetAside : DamagedPreferencesChoice::Quit;
}

} // namespace shell
