#pragma once

#include "agent/tools/tool_gateway.h"

#include "core/appearance/site_card.h"

namespace agent {

// The agent's request for the user's approval: why, which tool, an image preview for a picture
// upload, the arguments, a way to the draft for a publication, and the two answers.
class AgentApprovalCard : public core::SiteCard
{
    Q_OBJECT

public:
    static constexpr int kPadding = 12;
    static constexpr int kImageHeight = 120;
    static constexpr int kImageDecodeHeight = 240;
    static constexpr int kArgumentsMaxHeight = 140;

    explicit AgentApprovalCard(const AgentApproval &approval, QWidget *parent = nullptr);

    // "/editor", or "/editor?id=" and the percent-encoded id of a publication's draft.
    static QString editorPath(const AgentApproval &approval);

signals:
    void answered(bool allowed);
    void navigate(const QString &path);
};

} // namespace agent
