#pragma once

#include "agent/base/agent_records.h"

#include <QSet>
#include <QString>

#include <functional>

class QWidget;

namespace agent {

// What an event row needs from the panel besides the entry itself.
struct AgentEventRowContext
{
    bool busy = false;
    // The site address replies resolve relative links against.
    QString siteUrl;
    // Keys ("agent-tool-…", "agent-diff-…") of the rows the user expanded.
    const QSet<QString> *expanded = nullptr;
    std::function<void(const QString &key)> toggle;
    std::function<void(const AgentEvent &diff)> undoArticle;
    std::function<void(const QString &link)> openLink;
};

// The expanded-state key of a tool row; diff rows use "agent-diff-" the same way.
QString agentToolKey(const AgentEvent &entry);
QString agentDiffKey(const AgentEvent &entry);

// Draws one timeline entry: a diff, a tool row, a paragraph or a bubble.
QWidget *buildAgentEventRow(const AgentEvent &entry, const AgentEventRowContext &context, QWidget *parent);
// Gives a reply's row built earlier the entry's text, as building it again would show it: a
// streamed reply parses its text again rather than build a new rich view. False when the row
// shows no rich reply.
bool setAgentReplyText(QWidget *row, const AgentEvent &entry);

// The entry's data as JSON indented by two blanks.
QString agentIndentedJson(const core::Json &value);

} // namespace agent
