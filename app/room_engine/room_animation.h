#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>

namespace room_engine {

// The character's animation as the room drives it, and the reading of a reply's mood that picks
// its expression. The character stage implements both; start-up hands its instance to the room
// controller, which uses IdleRoomAnimation until then. Emits changed() on every change.
class RoomAnimation : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // "thinking" while a turn is generated, "idle" otherwise.
    virtual QString activity() const = 0;
    // Plans and queues the gestures and expression of a reply; speaking marks the plan as coming
    // with the reply's speech.
    // Neither of these two throws: a fault of the character must not fail a chat turn. What
    // failed is kept as lastFailure().
    void setActivity(const QString &mode);
    void react(const QString &reply, bool speaking = false);
    // A plan {"expression", "motion", "durationMs", optional interrupt policy}; one that cannot be
    // played is dropped without a word.
    virtual void enqueue(const core::Json &plan) = 0;
    // Queues the plans of a control object. Throws core::ApiFailure "Live2D 指令必须是 JSON 对象"
    // for anything but an object, "没有可执行的 Live2D 表情、语义动作或参数" when nothing in it
    // can be played.
    virtual void custom(const core::Json &control) = 0;
    // Empties the queue and returns to the neutral idle pose.
    virtual void clear() = 0;
    // {"status", "ready", "current", "remaining", "expression", "parameters", "history", "engine"}.
    virtual core::Json debug() const = 0;
    // What a text suggests: "expression" (the expression's name, "" for none), also "emotion"
    // and the actions.
    virtual core::Json infer(const QString &text) const = 0;

    // The text of the last failure setActivity() or react() absorbed; "" when none did.
    const QString &lastFailure() const { return m_lastFailure; }

signals:
    void changed();

protected:
    // The throwing forms behind setActivity() and react().
    virtual void changeActivity(const QString &mode) = 0;
    virtual void planReaction(const QString &reply, bool speaking) = 0;

private:
    QString m_lastFailure;
};

// The animation of a room without a character stage: it keeps the activity and plays nothing.
class IdleRoomAnimation final : public RoomAnimation
{
    Q_OBJECT

public:
    using RoomAnimation::RoomAnimation;

    QString activity() const override { return m_activity; }
    void enqueue(const core::Json &) override {}
    void custom(const core::Json &control) override;
    void clear() override {}
    core::Json debug() const override;
    core::Json infer(const QString &text) const override;

protected:
    void changeActivity(const QString &mode) override;
    void planReaction(const QString &, bool) override {}

private:
    QString m_activity = QStringLiteral("idle");
};

} // namespace room_engine
