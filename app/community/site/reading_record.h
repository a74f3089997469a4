#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

class QTimer;

namespace community {

class SitePageState;

// How long an article was read on screen: a stopwatch that runs only while the window is in
// the foreground and the page on top, checked every second; past 12 whole seconds the reading
// token is posted once. A page state records one reading at most.
class ReadingRecord
{
public:
    static constexpr qint64 kTickMs = 1000;
    static constexpr qint64 kWholeSecondsBeforeRecord = 12;

    explicit ReadingRecord(SitePageState &page) : m_page(page) {}
    ~ReadingRecord();

    // Starts over for a fresh article answer with a reading token.
    void begin(const core::Json &payload);
    void pause();
    void cancel();

    bool recorded() const { return m_recorded; }
    const QString &token() const { return m_token; }
    // Visible time so far.
    qint64 elapsedMs() const;

private:
    void arm();
    void tick();
    void resume();
    QCoro::Task<void> send();

    SitePageState &m_page;
    QPointer<QTimer> m_timer;
    QString m_token;
    QString m_scope;
    bool m_recorded = false;
    qint64 m_elapsedMs = 0;
    // Clock time at which the running stopwatch last started; negative while paused.
    qint64 m_runningSinceMs = -1;
};

} // namespace community
