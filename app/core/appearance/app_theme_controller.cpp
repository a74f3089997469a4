/*
 * Holds the light or dark choice and has the base class store it. setDark() takes a new choice,
 * applyStored() one read back, and both emit changed() only when the value differs.
 */
#include "core/appearance/app_theme_controller.h"

namespace core {

AppThemeController::AppThemeController(DeviceRoomStorage &storage, QObject *parent)
    : AppThemeController(deviceDrafts(storage), parent)
{
}

AppThemeController::AppThemeController(std::shared_ptr<DraftAccess> drafts, QObject *parent)
    : StoredChoiceController(std::move(drafts), QStringLiteral("app-theme"), parent)
{
}

QCoro::Task<bool> AppThemeController::setDark(bool dark)
{
    if (isDisposed())
        co_return false;
    noteChoice();
    const bool changedNow = dark != m_dark;
    m_dark = dark;
    // The write starts before changed() is emitted and is awaited after it, so listeners need not
    // wait for the store while the caller still learns its result.
    QCoro::Task<bool> write = storeChoice(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    if (changedNow)
        emit changed();
    co_return co_await write;
}

void AppThemeController::applyStored(const QString &stored)
{
    // Only exactly "dark" is dark; anything else, "Dark" included, is light.
    const bool dark = stored == QLatin1String("dark");
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

} // namespace core

#include "moc_app_theme_controller.cpp"
