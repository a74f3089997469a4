/*
 * Turns a session's stored events into the rows a user sees and works out the texts for those
 * rows. Both agentTimeline overloads go through derive, which folds tool results into their starts
 * and passes the list to leadInsFirst; they differ in whether merged rows are made afresh or taken
 * from an AgentTimelineMerges. A merged row changes type from "toolStart" to "toolResult", and
 * agentToolRow relies on that to tell finished tools from running or stopped ones.
 */
#include "agent/panel/agent_timeline.h"

#include "core/clock.h"
#include "core/json.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace agent {
namespace {

// Counted in UTF-16 units before the ellipsis is added, so a cut detail is 161 long.
constexpr qsizetype kMaxDetail = 160;

bool isType(const AgentEvent &event, const char *type)
{
    return event.type() == QLatin1String(type);
}

// Exact names are looked up before the "mcp_" prefix, and a name that fits neither still gets a
// general label, so a tool without an entry here is shown too.
QString toolLabel(const QString &name)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("fs_list"), QStringLiteral("查看目录")},
        {QStringLiteral("fs_read"), QStringLiteral("读取文件")},
        {QStringLiteral("fs_write"), QStringLiteral("修改文件")},
        {QStringLiteral("command"), QStringLiteral("运行命令")},
        {QStringLiteral("article_read"), QStringLiteral("读取文章草稿")},
        {QStringLiteral("article_patch"), QStringLiteral("修改文章草稿")},
        {QStringLiteral("article_publish"), QStringLiteral("发布文章")},
        {QStringLiteral("attachment_upload"), QStringLiteral("上传附件")},
    };
    if (const auto found = labels.constFind(name); found != labels.cend())
        return *found;
    if (name.startsWith(QLatin1String("mcp_")))
        return QStringLiteral("调用 MCP 工具");
    return QStringLiteral("执行站内操作");
}

QString toolDetail(const core::Json &data)
{
    const core::Json &arguments = core::jsonMember(data, "arguments");
    QString detail;
    if (arguments.is_object()) {
        // The first member that is not null wins, even if its text is empty: with both "path" and
        // "command" present, the command is not shown.
        for (const char *key : {"path", "id", "command"}) {
            const core::Json &value = core::jsonMember(arguments, key);
            if (!value.is_null()) {
                detail = core::jsonScalarText(value);
                break;
            }
        }
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // White space is collapsed before the length test, so a long indent does not use up the limit
    // and a command of many lines becomes one.
    detail = detail.replace(blanks, QStringLiteral(" ")).trimmed();
    if (detail.size() > kMaxDetail)
        detail = detail.left(kMaxDetail) + QChar(0x2026);
    return detail;
}

// Rows a step of tool work draws: the calls, their diffs and a declined call's note.
bool isToolWork(const AgentEvent &event)
{
    return isType(event, "toolStart") || isType(event, "toolResult") || isType(event, "diff") || isType(event, "tool");
}

// Text the model wrote before calling tools in the same step.
bool isLeadIn(const AgentEvent &event)
{
    return isType(event, "commentary")
        || (isType(event, "assistant") && core::isText(core::jsonMember(event.data(), "kind"), "commentary"));
}

// The tools run while the engine's event stream is still delivering the step's text, so a lead-in
// can be stored after the tool rows it introduces. Such a lead-in moves back before the tool rows
// that no earlier lead-in already heads.
QList<AgentEvent> leadInsFirst(QList<AgentEvent> entries)
{
    QList<AgentEvent> ordered;
    ordered.reserve(entries.size());
    // runStart is the index in ordered where the current run of tool rows begins; runHeaded says
    // that a lead-in stands right before it. Tools A and B followed by lead-in C give C, A, B. If
    // C came first, a second lead-in D after B stays where it is.
    qsizetype runStart = 0;
    bool runHeaded = false;
    for (AgentEvent &entry : entries) {
        if (isToolWork(entry)) {
            ordered.append(std::move(entry));
            continue;
        }
        const bool leadIn = isLeadIn(entry);
        if (leadIn && !runHeaded && ordered.size() > runStart) {
            ordered.insert(runStart, std::move(entry));
            // The run ends here; otherwise a second late lead-in would be put before the same
            // tools again.
            runStart = ordered.size();
            runHeaded = false;
            continue;
        }
        ordered.append(std::move(entry));
        runStart = ordered.size();
        runHeaded = leadIn;
    }
    return ordered;
}

// Events are the same when they share their data and say the same: copies of one event.
bool sameEvent(const AgentEvent &a, const AgentEvent &b)
{
    // Comparing addresses avoids walking the data. Equal data stored twice counts as different,
    // which costs just another merge.
    return &a.data() == &b.data() && a.type() == b.type() && a.text() == b.text() && a.id() == b.id();
}

// Where both sides have a key, the result's value wins: {"path": "a", "state": "x"} with {"state":
// "failed"} gives path "a" and state "failed". Text and id stay those of the start, so the row
// keeps its tool name and its key.
AgentEvent mergedRow(const AgentEvent &start, const AgentEvent &result, const core::Clock &clock)
{
    core::Json data = start.data().is_object() ? start.data() : core::Json::object();
    if (result.data().is_object()) {
        for (const auto &[key, value] : result.data().items())
            data[key] = value;
    }
    return AgentEvent(QStringLiteral("toolResult"), start.text(), start.id(), std::move(data), clock);
}

template<typename Merge>
QList<AgentEvent> derive(const QList<AgentEvent> &events, Merge merge)
{
    // The pointers refer into events, which must stay unchanged until the second pass is over. Of
    // several results with one id, the last is kept.
    QHash<QString, const AgentEvent *> results;
    QSet<QString> started;
    for (const AgentEvent &event : events) {
        if (event.id().isEmpty())
            continue;
        if (isType(event, "toolResult"))
            results.insert(event.id(), &event);
        else if (isType(event, "toolStart"))
            started.insert(event.id());
    }
    QList<AgentEvent> timeline;
    for (const AgentEvent &event : events) {
        // The first pass does not apply this filter, so a result with empty text still completes
        // its start. If the start itself is hidden, its result disappears with it.
        if (core::isTrue(core::jsonMember(event.data(), "discarded")) || event.text().isEmpty() || isType(event, "done"))
            continue;
        if (isType(event, "toolResult") && started.contains(event.id()))
            continue;
        const AgentEvent *result = isType(event, "toolStart") ? results.value(event.id()) : nullptr;
        if (!result || event.id().isEmpty()) {
            timeline.append(event);
            continue;
        }
        timeline.append(merge(event, *result));
    }
    return leadInsFirst(std::move(timeline));
}

} // namespace

QList<AgentEvent> agentTimeline(const QList<AgentEvent> &events, const core::Clock &clock)
{
    return derive(events, [&](const AgentEvent &start, const AgentEvent &result) { return mergedRow(start, result, clock); });
}

QList<AgentEvent> agentTimeline(const QList<AgentEvent> &events, const core::Clock &clock, AgentTimelineMerges &merges)
{
    QList<AgentEvent> timeline = derive(
        events, [&](const AgentEvent &start, const AgentEvent &result) { return merges.merged(start, result, clock); });
    // Must come after derive, which marks the rows still in use. Deriving another session with the
    // same object would drop the rows whose ids do not occur there.
    merges.sweep();
    return timeline;
}

const AgentEvent &AgentTimelineMerges::merged(const AgentEvent &start, const AgentEvent &result, const core::Clock &clock)
{
    auto found = m_merges.find(start.id());
    if (found != m_merges.end() && sameEvent(found->start, start) && sameEvent(found->result, result)) {
        found->met = true;
        return found->row;
    }
    // Replaces an older merge under this id. The new entry starts with met set, so the next sweep
    // keeps it.
    return m_merges.insert(start.id(), Merge{start, result, mergedRow(start, result, clock)})->row;
}

void AgentTimelineMerges::sweep()
{
    m_merges.removeIf([](QHash<QString, Merge>::iterator merge) {
        const bool met = merge->met;
        merge->met = false;
        return !met;
    });
}

QString agentRowKey(const AgentEvent &entry)
{
    if (!entry.id().isEmpty())
        return QStringLiteral("agent-event-") + entry.id();
    return QStringLiteral("agent-event-") + entry.type() + u'-' + QString::number(entry.at().microsecondsSinceEpoch());
}

QString AgentToolRow::title() const
{
    return detail.isEmpty() ? label : label + QStringLiteral(" \u00b7 ") + detail;
}

AgentToolRow agentToolRow(const AgentEvent &entry, bool busy)
{
    AgentToolRow row;
    row.label = toolLabel(entry.text());
    row.detail = toolDetail(entry.data());
    const bool start = isType(entry, "toolStart");
    const QString state = core::jsonText(entry.data(), "state");
    // A start without a result means running while busy is set and stopped once it is not. The
    // busy test comes first, so a state in the data counts for rows that are no longer running. A
    // declined call keeps the default Done mark.
    if (start && busy) {
        row.mark = AgentToolRow::Mark::Running;
        row.status = QStringLiteral("正在执行");
    } else if (state == QLatin1String("failed")) {
        row.mark = AgentToolRow::Mark::Failed;
        row.status = QStringLiteral("操作失败");
    } else if (state == QLatin1String("declined")) {
        row.status = QStringLiteral("操作已拒绝");
    } else if (start) {
        row.mark = AgentToolRow::Mark::Stopped;
        row.status = QStringLiteral("操作已停止");
    } else {
        row.status = QStringLiteral("操作完成");
    }
    return row;
}

QString agentElapsedText(qint64 seconds)
{
    // A negative time counts as 0, so -3 gives "0:00".
    const qint64 whole = std::max<qint64>(seconds, 0);
    return QString::number(whole / 60) + u':' + QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
}

bool agentShowsErrorLine(const QString &error, const QList<AgentEvent> &timeline)
{
    if (error.isEmpty())
        return false;
    return std::none_of(timeline.cbegin(), timeline.cend(),
                        [&](const AgentEvent &entry) { return isType(entry, "error") && entry.text() == error; });
}

} // namespace agent
