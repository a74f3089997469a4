#pragma once

#include "asset_library/asset_upload_cancellation.h"
#include "asset_library/native_asset_service.h"
#include "core/async.h"
#include "core/json.h"
#include "services/file_dialogs.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace core {
class Session;
}

namespace site_shell {
class NativePublicUserLevels;
}

namespace asset_library {

// What a route or the editor's picker asks of the asset library page.
struct AssetLibraryParams
{
    // The route's path with its query ("/gallery/manage?x=1", "/attachments").
    QString path = QStringLiteral("/attachments");
    bool gallery = false;
    bool imagesOnly = false;
    std::function<void(const QString &path)> onNavigate;
    // Set in the editor's picker: the chosen asset goes here.
    std::function<void(const core::Json &asset)> onInsert;
};

// The asset library page's state and every operation on it, in both modes: the listing and its
// paging, the interrupted uploads, copy, delete, uploads, the random pick, and the reaction to
// sign-in changes. The page widgets draw it and forward what the user does.
class AssetLibraryState : public QObject
{
    Q_OBJECT

public:
    // Puts text on the clipboard; throws when it cannot.
    using CopyText = std::function<void(const QString &text)>;
    using PickFile = std::function<QCoro::Task<std::optional<QString>>(platform::FileDialogOptions options)>;
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString text)>;

    AssetLibraryState(core::Session &controller, AssetLibraryParams params,
                      AssetUploadTimings timings = {}, QObject *parent = nullptr);
    ~AssetLibraryState() override;

    // Collaborators the page (or a test) provides.
    void setCopyText(CopyText copy) { m_copyText = std::move(copy); }
    void setPickFile(PickFile pick) { m_pickFile = std::move(pick); }
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    void setShowLogin(std::function<void()> showLogin) { m_showLogin = std::move(showLogin); }
    // The window's width when a listing starts (its page size follows it).
    void setWindowWidth(std::function<int()> width) { m_windowWidth = std::move(width); }

    const AssetLibraryParams &params() const { return m_params; }
    core::Session &controller() const { return m_controller; }
    NativeAssetService &service() { return *m_service; }
    site_shell::NativePublicUserLevels &userLevels() { return *m_userLevels; }

    bool authed() const;
    bool manage() const;
    bool isPrivate() const { return m_params.gallery ? manage() : true; }
    QString siteUrl() const;

    // The page's state, as the screens read it.
    QString search;
    QList<core::Json> assets;
    QList<core::Json> pendingUploads;
    bool loading = true;
    // A listing page was read in this scope; until then no count or empty state may speak for
    // the library.
    bool listed = false;
    bool uploading = false;
    bool moderator = false;
    bool findingRandom = false;
    QString category;
    QString sort = QStringLiteral("latest");
    int columns = 4;
    QString error;
    QString notice;
    QString typeFilter;
    QString storage = QStringLiteral("auto");
    QString userScope = QStringLiteral("mine");
    QString uploadStatus;
    std::optional<double> uploadProgress;
    int page = 1;
    int totalPages = 1;
    int total = 0;

    // Every change of the fields above ends with one changed().
    void notify() { emit changed(); }

    QCoro::Task<void> load(std::optional<int> requestedPage = std::nullopt);
    QCoro::Task<void> loadPending();
    QCoro::Task<void> hydrateLevels(QList<core::Json> batch, std::optional<int> ticket = std::nullopt);
    QCoro::Task<bool> copy(core::Json asset);
    QCoro::Task<void> remove(core::Json asset);
    QCoro::Task<void> chooseAndUpload();
    QCoro::Task<void> browseRandom();
    QCoro::Task<void> cancelPending(core::Json row);
    // Stops the running attachment upload ("暂停上传").
    void pauseUpload();
    // The scope and sign-in state a viewer notes; false once either moved on or the page closed.
    std::function<bool()> currentCheck() const;
    // The query of a listing page, form-encoded, in the order the site reads it.
    QString listingQuery(int requestedPage, int limit) const;
    int pageSize() const;

    // Ends every running operation's effect (the page is closing).
    void dispose();

signals:
    void changed();
    // The screen should show the gallery viewer (gallery mode) or the attachment preview.
    void previewRequested(const core::Json &asset);
    // The account changed: an open viewer goes.
    void previewDismissed();

private:
    void accountChanged();
    QString scope() const;
    // Static, so that a coroutine resumed after the state was deleted asks its token before it
    // calls anything on the state: even a member call on a deleted object reads it.
    static bool same(const AssetLibraryState *state, const core::AliveToken &alive, const QString &noted);
    QCoro::Task<void> upload(QString path);

    core::Session &m_controller;
    AssetLibraryParams m_params;
    std::unique_ptr<NativeAssetService> m_service;
    std::unique_ptr<site_shell::NativePublicUserLevels> m_userLevels;
    CopyText m_copyText;
    PickFile m_pickFile;
    Confirm m_confirm;
    std::function<void()> m_showLogin;
    std::function<int()> m_windowWidth;
    QString m_seenScope;
    bool m_seenAuthed = false;
    int m_loadTicket = 0;
    int m_randomTicket = 0;
    std::optional<AssetUploadCancellation> m_cancellation;
    core::AliveGuard m_alive;
};

} // namespace asset_library
