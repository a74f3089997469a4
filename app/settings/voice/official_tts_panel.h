#pragma once

#include "settings/voice/official_tts_status.h"

#include <QFrame>
#include <QMetaObject>

class QLabel;
class QPushButton;

namespace core {
class WindowLifecycle;
}

namespace settings {

// The status card of the site's voice service: engine, online or offline, on request the price
// per utterance and the service's rules, a re-check and the way to the balance and billing page.
// Checks by itself every so often while its owner is active, the window is in front and its page
// is the navigator's current one.
class OfficialTtsPanel final : public QFrame
{
    Q_OBJECT

public:
    OfficialTtsPanel(core::Session &controller, QString engine, bool active,
                     OfficialTtsTimings timings = {}, QWidget *parent = nullptr);

    // The owner's fields at each of its rebuilds.
    void configure(const QString &engine, bool active) { m_state->configure(engine, active); }
    OfficialTtsStatus &state() const { return *m_state; }

signals:
    void statusDelivered(const core::Json &status);
    void billingRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    core::WindowLifecycle *lifecycle() const;
    bool inFront() const;
    bool onCurrentPage() const;

    OfficialTtsStatus *m_state;
    bool m_details = false;
    QLabel *m_title;
    QLabel *m_onlineText;
    QPushButton *m_toggle;
    QWidget *m_detailBox;
    QLabel *m_price;
    QLabel *m_availability;
    QPushButton *m_check;
    QMetaObject::Connection m_lifecycleConnection;
};

} // namespace settings
