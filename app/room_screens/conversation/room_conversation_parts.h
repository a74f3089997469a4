#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// The one recovery the status strip offers for the failure the controller reports.
enum class RoomRecovery { None, Payments, Login, Settings, Retry, Reload };
RoomRecovery roomRecovery(const room_engine::RoomController &controller);

// The small glass button above the transcript that leads back to the model setup.
QWidget *roomSetupHint(QWidget *parent, std::function<void()> open);

struct RoomWelcomeInputs
{
    bool mobile = false;
    bool compact = false;
    bool canSend = false;
    bool demo = false;
    bool stageReady = false;
};
// The empty conversation's welcome: title, a line, "我先说" (the companion speaks first) and help.
QWidget *roomWelcome(QWidget *parent, const RoomWelcomeInputs &inputs, std::function<void()> speakFirst,
                     std::function<void()> help);

struct RoomStatusStripInputs
{
    bool mobile = false;
    QString error;
    QString interrupted;
    RoomRecovery recovery = RoomRecovery::None;
};
QWidget *roomStatusStrip(QWidget *parent, const RoomStatusStripInputs &inputs, std::function<void()> recover);

// Three conversation starters; pressing one puts its text in the composer without sending.
QWidget *roomSuggestions(QWidget *parent, bool mobile, std::function<void(const QString &)> fill);

struct RoomFooterInputs
{
    bool demo = false;
    QString syncStatus;
    bool signedIn = false;
    bool sending = false;
};
QWidget *roomFooter(QWidget *parent, const RoomFooterInputs &inputs, std::function<void()> endConversation,
                    std::function<void()> sync);

} // namespace room_screens
