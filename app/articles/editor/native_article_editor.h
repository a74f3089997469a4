#pragma once

#include "articles/editor/agent_article_draft.h"
#include "asset_library/native_asset_service.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

class QTimer;

namespace core {
class Clock;
}

namespace room_engine {
class RoomController;
}

namespace articles {

// One article while it is written: its nine fields, the categories the author may choose, the
// version last loaded from or stored on the site, and a copy kept on the device that is written
// shortly after every burst of edits. Loads an existing article (route "/editor?id=…") or starts
// a new one ("/editor"), asks the site for an excerpt and submits the article.
//
// Registered in RoomController::articleDrafts() under draftKey() while open. Every awaited step
// compares the generations and the scope noted before the wait and drops its result when either
// moved or the editor was disposed; after dispose() it never emits changed() again.
class NativeArticleEditor final : public QObject, public AgentArticleDraft
{
    Q_OBJECT
    Q_INTERFACES(articles::AgentArticleDraft)

public:
    // The nine fields in their stored order; revision() and dirty() depend on it.
    static constexpr std::array<std::string_view, 9> kFieldKeys = {
        "title", "category", "read_time", "excerpt", "content", "content_format", "cover_image",
        "cover_image_asset_id", "status"};
    // The device copy is written this long after the last edit of a burst.
    static constexpr std::chrono::milliseconds kDraftSaveDelay{450};

    static core::Json defaultFields();
    static bool isFieldKey(std::string_view key);
    // The key an editor of article id (empty for a new article) registers under in the
    // controller's drafts at this moment; others use it to find the editor the user has open.
    static QString currentDraftKey(room_engine::RoomController &controller, const QString &id);

    // controller must outlive the editor. clock (the controller's when null) times the delayed
    // draft write and stamps the device copy; it must outlive the editor too.
    NativeArticleEditor(room_engine::RoomController &controller, QString route, const core::Clock *clock = nullptr,
                        QObject *parent = nullptr);
    ~NativeArticleEditor() override;

    // Loads the profile, the categories, the article and the device copy. Never throws: a
    // failure ends in error(). Each call supersedes the previous one.
    QCoro::Task<void> initialize();
    // Sets one field and schedules the device copy. Ignored for an unknown key and while
    // disposed, loading or saving.
    void change(const QString &key, core::Json value);
    // Writes the device copy now; false (with error()) when the write failed.
    QCoro::Task<bool> saveDraft() override;
    // Drops the device copy and puts the site version back. A failed write is thrown and leaves
    // the fields as they are. Allowed while busy.
    QCoro::Task<void> discardDraft();
    // Checks and stores the article on the site: the site's whole reply, or none when nothing
    // was stored (the reason in error(), or the call was refused while busy).
    QCoro::Task<std::optional<core::Json>> submit() override;
    // Asks the site for an excerpt of the body and sets "excerpt" unless the body, the excerpt
    // or the format changed meanwhile; the outcome is summaryNotice().
    QCoro::Task<void> summarize();
    void applyAgentDraft(const QString &revision, const core::Json &changes) override;
    // Unregisters, stops every pending result and the delayed write. Does not write the device
    // copy: an owner that wants pending edits kept calls saveDraft() first.
    void dispose();

    const QString &route() const { return m_route; }
    // The article id of the route ("" for a new article).
    const QString &id() const { return m_id; }
    QString draftKey() const override;
    // Where the article is read (and, for an existing one, stored).
    QString articleReadPath() const;
    // The categories without "公告" unless the author is a moderator.
    core::Json allowedCategories() const;
    QString revision() const override;
    bool isDirty() const;

    const core::Json &fields() const override { return m_fields; }
    // A field as text: "" for none, other values in their text form.
    QString fieldText(std::string_view key) const;
    const core::Json &savedFields() const { return m_savedFields; }
    const core::Json &categories() const { return m_categories; }
    bool isModerator() const { return m_moderator; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    bool isSummarizing() const { return m_summarizing; }
    QString error() const override { return m_error; }
    const QString &notice() const { return m_notice; }
    const QString &summaryNotice() const { return m_summaryNotice; }
    const QString &draftScope() const { return m_draftScope; }
    qint64 loadGeneration() const { return m_loadGeneration; }
    qint64 summaryGeneration() const { return m_summaryGeneration; }
    qint64 draftGeneration() const { return m_draftGeneration; }
    bool isDisposed() const { return m_disposed; }
    bool hasPendingDraftSave() const { return !m_saveTimer.isNull(); }
    asset_library::NativeAssetService &assets() { return m_assets; }
    room_engine::RoomController &controller() const { return m_controller; }

signals:
    void changed();

private:
    struct LoadMark;
    bool isCurrent(const LoadMark &mark) const;
    bool isSummaryCurrent(qint64 generation, const QString &scope) const;
    QString currentScope() const;
    QString draftKeyFor(const QString &scope) const;
    bool isSignedIn() const;
    bool isAllowedCategory(const QString &name) const;
    QString localDraftText() const;
    void notify();
    void cancelSaveTimer();
    void armSaveTimer();
    void controllerChanged();
    void registerDraft();
    void unregisterDraft();

    room_engine::RoomController &m_controller;
    const core::Clock &m_clock;
    const QString m_route;
    const QString m_id;
    asset_library::NativeAssetService m_assets;

    core::Json m_fields;
    core::Json m_savedFields;
    core::Json m_categories = core::Json::array();
    bool m_moderator = false;
    bool m_loading = true;
    bool m_saving = false;
    bool m_summarizing = false;
    QString m_error;
    QString m_notice;
    QString m_summaryNotice;
    QString m_draftScope;
    // The key this editor is registered under in the controller's drafts.
    QString m_registeredKey;
    qint64 m_loadGeneration = 0;
    qint64 m_summaryGeneration = 0;
    qint64 m_draftGeneration = 0;
    bool m_disposed = false;
    QPointer<QTimer> m_saveTimer;
};

} // namespace articles
