#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace room_engine {
class RoomController;
}

namespace articles {

// An article draft open in an editor, as the desktop agent reads, patches and publishes it. The
// values of RoomController::articleDrafts() are QObjects implementing it; the page and the agent
// share the one object, so each sees the other's changes at once.
class AgentArticleDraft
{
public:
    virtual ~AgentArticleDraft() = default;

    virtual QString draftKey() const = 0;
    // Changes with every change of the fields; equal revisions mean equal fields.
    virtual QString revision() const = 0;
    virtual const core::Json &fields() const = 0;
    virtual QString error() const = 0;
    // Throws core::ApiFailure while the draft is busy, for a stale revision (409), an unknown
    // field or a field value of the wrong kind; nothing is applied then.
    virtual void applyAgentDraft(const QString &revision, const core::Json &changes) = 0;
    // Writes the device copy now; false when that failed.
    virtual QCoro::Task<bool> saveDraft() = 0;
    // Publishes or stores the article; the site's reply, or none (the reason in error()).
    virtual QCoro::Task<std::optional<core::Json>> submit() = 0;

protected:
    AgentArticleDraft() = default;
    AgentArticleDraft(const AgentArticleDraft &) = default;
    AgentArticleDraft &operator=(const AgentArticleDraft &) = default;
};

// The open draft under key, or null.
AgentArticleDraft *openArticleDraft(room_engine::RoomController &controller, const QString &key);

} // namespace articles

#define ORVESSA_AGENT_ARTICLE_DRAFT_IID "orvessa.articles.AgentArticleDraft"
Q_DECLARE_INTERFACE(articles::AgentArticleDraft, ORVESSA_AGENT_ARTICLE_DRAFT_IID)
