/*
 * Runs the throwing animation steps behind catch blocks that keep a failure's text, and supplies
 * the animation for a room without a character, which remembers its activity, refuses control
 * objects and reports empty state.
 */
#include "room_engine/room_animation.h"

#include "core/failures.h"

namespace room_engine {

using core::Json;

void RoomAnimation::setActivity(const QString &mode)
{
    try {
        changeActivity(mode);
    } catch (const std::exception &) {
        // Only std::exception and its subclasses are absorbed. A later success does not clear the
        // text, so it stands until the next failure replaces it.
        m_lastFailure = platform::failureSummary(std::current_exception());
    }
}

void RoomAnimation::react(const QString &reply, bool speaking)
{
    try {
        planReaction(reply, speaking);
    } catch (const std::exception &) {
        m_lastFailure = platform::failureSummary(std::current_exception());
    }
}

void IdleRoomAnimation::changeActivity(const QString &mode)
{
    // Setting "idle" on a new object, for example, emits nothing, because that is already its
    // activity.
    if (mode == m_activity)
        return;
    m_activity = mode;
    emit changed();
}

void IdleRoomAnimation::custom(const Json &control)
{
    if (!control.is_object())
        throw core::ApiFailure(QStringLiteral("Live2D 指令必须是 JSON 对象"));
    // Without a model nothing is playable.
    throw core::ApiFailure(QStringLiteral("没有可执行的 Live2D 表情、语义动作或参数"));
}

Json IdleRoomAnimation::debug() const
{
    Json state = Json::object();
    state["status"] = "idle";
    state["ready"] = false;
    state["current"] = nullptr;
    state["remaining"] = 0;
    state["expression"] = "";
    state["parameters"] = Json::object();
    state["history"] = Json::array();
    state["engine"] = "legacy";
    return state;
}

Json IdleRoomAnimation::infer(const QString &) const
{
    Json reading = Json::object();
    reading["expression"] = "";
    return reading;
}

} // namespace room_engine

#include "moc_room_animation.cpp"
