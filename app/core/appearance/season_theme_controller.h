#pragma once

#include "core/appearance/site_season.h"
#include "core/appearance/stored_choice_controller.h"

#include <QPointer>
#include <QTimeZone>
#include <QTimer>

namespace core {

class Clock;
class WindowLifecycle;

// The season the application wears: chosen by the user or, in "auto" mode, the calendar
// season of the user's hemisphere, re-checked at local midnight while the application is in
// the foreground. The choice is kept as the draft "orvessa_season_theme_v1":
// {"version": 1, "mode": ..., "hemisphere": "south" | "north"}.
class SeasonThemeController final : public StoredChoiceController
{
    Q_OBJECT

public:
    // lifecycle may be nullptr (foreground state unknown: the midnight timer is always armed).
    SeasonThemeController(DeviceRoomStorage &storage, WindowLifecycle *lifecycle = nullptr,
                          QObject *parent = nullptr);
    SeasonThemeController(std::shared_ptr<DraftAccess> drafts, WindowLifecycle *lifecycle, const Clock &clock,
                          QTimeZone zone = QTimeZone::systemTimeZone(), QObject *parent = nullptr);

    // The season in effect.
    SiteSeason season() const;
    // "auto" or a season name.
    const QString &mode() const { return m_mode; }
    bool southern() const { return m_southern; }
    // The local date-time of the last refresh.
    const QDateTime &now() const { return m_now; }

    // False at once after dispose or for a mode other than "auto" and the four season names;
    // else the choice takes effect (southern stays when not given) and the result tells
    // whether it was stored.
    QCoro::Task<bool> select(QString mode, std::optional<bool> southern = std::nullopt);

    // Re-reads the clock, notifies when the season in effect changed, and re-arms the
    // midnight timer unless the application is in the background.
    void refresh();

    void dispose() override;

    static bool isMode(const QString &mode);

protected:
    void applyStored(const QString &stored) override;

private:
    QDateTime currentLocal() const;

    const Clock &m_clock;
    QTimeZone m_zone;
    QPointer<WindowLifecycle> m_lifecycle;
    QTimer m_midnight;
    QString m_mode = QStringLiteral("spring");
    bool m_southern = false;
    QDateTime m_now;
};

// The run's SeasonThemeController as the application context carries it (context itself when
// it is one).
class SiteSeasonScope
{
public:
    static SeasonThemeController *maybeOf(const QObject *context);
};

} // namespace core
