#pragma once

#include "core/async.h"
#include "core/json.h"
#include "pixel/pixel_document.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace core {
class Session;
}

namespace pixel {

// What stands behind the pixel editor page: the document, the work's title and description, the
// device draft of each account (written 350 ms after the last change), and the site's pixel-art
// gallery with publishing, editing, deleting and liking. Results show as one error line and one
// notice line; changed() follows every change, the document's included.
// The site marks a work the viewer liked with "viewer_liked" true or 1.
bool likedByViewer(const core::Json &artwork);

class PixelSession : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPageSize = 12;
    static constexpr int kMaxPage = 100000;
    static constexpr int kMaxTotal = 10000000;
    static constexpr std::chrono::milliseconds kDraftDelay{350};

    explicit PixelSession(core::Session &controller, QObject *parent = nullptr);
    ~PixelSession() override;

    core::Session &controller() const { return m_controller; }
    PixelDocument &document() const { return *m_document; }
    const QString &title() const { return m_title; }
    const QString &description() const { return m_description; }
    const std::optional<QString> &editingId() const { return m_editingId; }
    const QString &sort() const { return m_sort; }
    void setSort(const QString &sort) { m_sort = sort; }
    bool manage() const { return m_manage; }
    void setManage(bool manage) { m_manage = manage; }
    const core::Json &items() const { return m_items; }
    int page() const { return m_page; }
    qint64 total() const { return m_total; }
    int totalPages() const;
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    const QString &error() const { return m_error; }
    const QString &notice() const { return m_notice; }
    int generation() const { return m_generation; }
    bool isDisposed() const { return m_disposed; }
    const QString &scope() const { return m_scope; }
    QString draftKey() const;
    // Signed in with a session that has not expired.
    bool isSignedIn() const;

    // Restores the draft, then loads the gallery and, with "edit" in the location's query, opens
    // that work for editing.
    QCoro::Task<void> initialize(QString location);
    QCoro::Task<void> loadGallery(std::optional<int> nextPage = {});
    QCoro::Task<void> editArtwork(QString id);
    // The work's "data" object (empty when it is not one).
    QCoro::Task<core::Json> fullArtwork(QString id);
    QCoro::Task<bool> publish();
    QCoro::Task<void> deleteArtwork(QString id);
    QCoro::Task<void> like(core::Json artwork);
    void updateDetails(const QString &title, const QString &description);
    // The next publish creates a new work instead of updating the edited one.
    void forgetEditing();
    // Never fails: a failed write shows in the notice line.
    QCoro::Task<void> saveDraft();
    QCoro::Task<void> restoreDraft();
    // Throws core::ApiFailure "请先登录后继续" for a write while signed out and "账号已切换，请重试"
    // when the account changed during the wait.
    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = {});
    // Writes the draft once more and turns every later completion into a no-op.
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<bool> write(std::function<QCoro::Task<void>()> operation);
    QString draftText() const;
    void documentChanged();
    void scheduleSave();
    void cancelSave();
    void accountChanged();
    void upsert(const core::Json &artwork);
    bool holdsWork() const;
    // Alive, not disposed and still serving scope.
    // Static, so that a coroutine resumed after the session was deleted asks its token before it
    // calls anything on the session: even a member call on a deleted object reads it.
    static bool serves(const PixelSession *session, const core::AliveToken &alive, const QString &scope);

    core::Session &m_controller;
    QList<QMetaObject::Connection> m_controllerConnections;
    PixelDocument *m_document = nullptr;
    QString m_title;
    QString m_description;
    std::optional<QString> m_editingId;
    QString m_sort = QStringLiteral("latest");
    bool m_manage = false;
    core::Json m_items = core::Json::array();
    int m_page = 1;
    qint64 m_total = 0;
    bool m_loading = false;
    bool m_busy = false;
    QString m_error;
    QString m_notice;
    int m_generation = 0;
    bool m_disposed = false;
    bool m_restoring = false;
    QString m_scope;
    QPointer<QTimer> m_saveTimer;
    core::WriteChain m_saves;
    QMetaObject::Connection m_documentConnection;
    core::AliveGuard m_alive;
};

} // namespace pixel
