/*
 * Flattens chat turns into a list of message maps and takes from it the newest stretch that fits a
 * size budget. recentConversation runs the steps in order: conversationMessages builds the list,
 * recentConversationBudget chooses the size by protocol, and selectRecentRoomConversation walks
 * back from the newest message, cleaning and shortening texts on the way. The uncut list is
 * returned beside the window. No state is kept between calls, so the same turns and protocol give
 * the same result.
 */
#include "room_context/policy/room_conversation.h"

#include "core/text_measure.h"

#include <algorithm>
#include <deque>

namespace room_context {
namespace {

constexpr int kMessageLimit = 12;
constexpr int kMinBudget = 500;
constexpr int kMaxBudget = 30000;
constexpr qsizetype kMessageAllowance = 2500;
// The least a question keeps when it shares a too-small budget with its answer.
constexpr qsizetype kSharedFloor = 100;
const QString kCutMarker = QStringLiteral("\n[较早内容省略]\n");

struct Message
{
    QString role;
    QString content;
    QString turnId;
    bool opener = false;
};

// Control characters other than tab, line feed and carriage return are dropped before the
// length is counted, so they never cost budget.
QString clean(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = (u <= 0x08) || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
        if (!control)
            out += c;
    }
    return core::trimmedWhiteSpace(out);
}

// Keeps the beginning and the end of a long text; the result is exactly limit units long.
QString bounded(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // The marker itself takes 10 units, so a limit of 2500 keeps 1245 units from each end. When
    // the rest is odd, as with a limit of 101, the beginning gets the extra unit: 46 and 45.
    const qsizetype kept = limit - kCutMarker.size();
    // Without room for the marker and some text, a plain cut still honours the limit.
    if (kept <= 0)
        return text.left(limit);
    const qsizetype head = (kept + 1) / 2;
    return text.left(head) + kCutMarker + text.right(kept - head);
}

} // namespace

int recentConversationBudget(const QString &protocol)
{
    return protocol == u"ollama" ? kRecentConversationOllamaBudget : kRecentConversationBudget;
}

core::Json conversationMessages(const QList<core::ChatTurn> &turns)
{
    core::Json messages = core::Json::array();
    for (const core::ChatTurn &turn : turns) {
        const std::string id = core::toUtf8(turn.id());
        messages.push_back(core::Json{{"role", "user"}, {"content", core::toUtf8(turn.user())}, {"turnId", id}});
        core::Json answer{{"role", "assistant"},
                          {"content", core::toUtf8(turn.assistant())},
                          {"turnId", id},
                          {"createdAt", core::toUtf8(turn.createdAt().toIso8601())}};
        // A turn without user text still yields a user message, only with empty content. The
        // selection below passes over empty contents, so such an answer arrives there without a
        // question and needs this flag to be kept.
        if (turn.user().isEmpty())
            answer["opener"] = true;
        messages.push_back(std::move(answer));
    }
    return messages;
}

core::Json askedMessages(const core::Json &messages)
{
    core::Json asked = core::Json::array();
    for (const core::Json &message : messages) {
        if (core::jsonText(message, "role") != u"user" || !core::jsonText(message, "content").isEmpty())
            asked.push_back(message);
    }
    return asked;
}

core::Json selectRecentRoomConversation(const core::Json &history, int budget)
{
    // Zero is replaced before clamping, which would otherwise turn it into 500. A budget of 200
    // becomes 500, and 50000 becomes 30000.
    const qsizetype effective = std::clamp(budget == 0 ? kRecentConversationBudget : budget, kMinBudget, kMaxBudget);

    std::vector<Message> candidates;
    if (history.is_array()) {
        for (const core::Json &item : history) {
            Message message{core::jsonText(item, "role"), core::jsonText(item, "content"),
                            core::jsonText(item, "turnId"),
                            core::jsonScalarText(core::jsonMember(item, "opener")) == u"true"};
            if ((message.role == u"user" || message.role == u"assistant") && !message.content.isEmpty())
                candidates.push_back(std::move(message));
        }
    }

    std::deque<Message> selected;
    qsizetype used = 0;
    qsizetype index = qsizetype(candidates.size()) - 1;
    while (index >= 0) {
        if (selected.size() >= kMessageLimit)
            break;
        const Message &latest = candidates[size_t(index)];
        const Message *before = index > 0 ? &candidates[size_t(index - 1)] : nullptr;
        // A missing turn id on either side counts as a match, so messages without ids pair up by
        // position alone. Two different ids keep neighbours apart.
        const bool exchange = latest.role == u"assistant" && before && before->role == u"user"
                              && (latest.turnId.isEmpty() || before->turnId.isEmpty() || latest.turnId == before->turnId);
        std::vector<Message> group;
        if (exchange)
            group = {*before, latest};
        else
            group = {latest};
        // The index moves before the checks below, so the continue that skips a lone answer cannot
        // loop on it forever.
        index -= exchange ? 2 : 1;

        // An answer whose question is gone means nothing alone, except the companion's opening line.
        if (!exchange && group.front().role == u"assistant" && !group.front().opener && candidates.size() != 1)
            continue;
        // A pair is never split to fill the last place: with 11 messages selected it would make
        // 13, so the walk ends at 11.
        if (selected.size() + group.size() > kMessageLimit)
            break;

        std::vector<qsizetype> lengths;
        std::vector<qsizetype> allowances;
        for (Message &message : group) {
            message.content = clean(message.content);
            lengths.push_back(message.content.size());
            allowances.push_back(std::min(message.content.size(), kMessageAllowance));
        }
        const qsizetype room = effective - used;
        qsizetype wanted = 0;
        for (const qsizetype allowance : allowances)
            wanted += allowance;
        if (wanted > room) {
            // Never skip an older exchange to squeeze a smaller one in behind it.
            if (!selected.empty())
                break;
            // The newest group is always sent, fitted into the whole budget.
            if (group.size() == 1) {
                allowances[0] = room;
            } else {
                // Only the newest group gets here, so room is the whole budget. With 500 units, a
                // long question and a 50-unit answer, the question first gets 250, the answer
                // takes its 50, and the question then grows to 450. If both are long, each gets
                // 250.
                allowances[0] = std::min(allowances[0], std::max(room / 2, kSharedFloor));
                allowances[1] = std::min(allowances[1], room - allowances[0]);
                allowances[0] = std::min(lengths[0], room - allowances[1]);
            }
        }
        // Runs from the answer to the question because each push goes to the front, which leaves
        // the deque oldest first.
        for (size_t i = group.size(); i-- > 0;) {
            group[i].content = bounded(group[i].content, allowances[i]);
            used += group[i].content.size();
            selected.push_front(std::move(group[i]));
        }
    }

    core::Json result = core::Json::array();
    for (const Message &message : selected) {
        result.push_back(core::Json{{"role", core::toUtf8(message.role)},
                                    {"content", core::toUtf8(message.content)},
                                    {"turnId", core::toUtf8(message.turnId)}});
    }
    return result;
}

RecentConversation recentConversation(const QList<core::ChatTurn> &turns, const QString &protocol)
{
    RecentConversation recent;
    recent.messages = conversationMessages(turns);
    recent.window = selectRecentRoomConversation(recent.messages, recentConversationBudget(protocol));
    return recent;
}

} // namespace room_context
