#pragma once

#include "core/appearance/stored_choice_controller.h"

namespace core {

// Light or dark appearance, kept as the draft "app-theme" ("dark" or "light").
class AppThemeController final : public StoredChoiceController
{
    Q_OBJECT

public:
    explicit AppThemeController(DeviceRoomStorage &storage, QObject *parent = nullptr);
    explicit AppThemeController(std::shared_ptr<DraftAccess> drafts, QObject *parent = nullptr);

    bool dark() const { return m_dark; }

    // False at once after dispose; else the appearance changes and the result tells whether
    // it was stored. The value is stored even when unchanged.
    QCoro::Task<bool> setDark(bool dark);
    QCoro::Task<bool> toggle() { return setDark(!m_dark); }

protected:
    void applyStored(const QString &stored) override;

private:
    bool m_dark = false;
};

} // namespace core
