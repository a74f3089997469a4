#pragma once

#include "asset_library/page/asset_library_state.h"

#include <QPointer>
#include <QWidget>

namespace core {
class AppContext;
}

namespace site_shell {
class ContentPageShell;
}

namespace asset_library {

class NativeGalleryViewer;

// The asset library page in either mode: the page frame around the attachments or gallery
// screen, rebuilt from its state; it opens the viewer, the attachment preview, the delete
// confirmation and the file dialog for the state.
class AssetLibraryPage : public QWidget
{
    Q_OBJECT

public:
    AssetLibraryPage(core::AppContext &context, core::Session &controller, AssetLibraryParams params,
                     QWidget *parent = nullptr);
    ~AssetLibraryPage() override;

    AssetLibraryState &state() { return *m_state; }
    site_shell::ContentPageShell *frame() const { return m_frame; }
    // The gallery viewer on top, or nullptr.
    NativeGalleryViewer *viewer() const { return m_viewer; }
    QWidget *screenWidget() const { return m_screen; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void preview(const core::Json &asset);
    void showAttachmentPreview(const core::Json &asset);
    QString title() const;

    core::AppContext &m_context;
    std::unique_ptr<AssetLibraryState> m_state;
    site_shell::ContentPageShell *m_frame = nullptr;
    QWidget *m_host = nullptr;
    QWidget *m_screen = nullptr;
    QPointer<NativeGalleryViewer> m_viewer;
    bool m_rebuildPending = false;
    int m_builtWidth = -1;
};

} // namespace asset_library
