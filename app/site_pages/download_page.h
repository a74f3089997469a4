#pragma once

#include "core/update/app_update_release.h"
#include "site_pages/download_page_state.h"
#include "site_pages/page_anchors.h"
#include "site_shell/site_buttons.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace core {
class AppContext;
class Session;
}

namespace site_shell {
class NativeSiteShell;
}

namespace site_pages {

// "/download": the current release (stable or preview), one card per platform with its verified
// package, the installation steps, common questions and the links to the checksums, the guide,
// the history and the source. A download opens the verified address through navigation (the
// system browser for the download host); the page installs nothing itself.
class DownloadPage : public QWidget
{
    Q_OBJECT

public:
    DownloadPage(core::AppContext &context, core::Session &controller,
                 std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr,
                 DownloadPageState::Options options = {});
    ~DownloadPage() override;

    DownloadPageState &state() const { return *m_state; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }
    const PageAnchors &anchors() const { return m_anchors; }

private:
    void rebuild();
    QString language() const;
    QString t(const QString &key) const;
    void navigate(const QString &target) const;
    QPushButton *downloadButton(const QString &label, const std::optional<core::UpdateAsset> &asset,
                                const QString &name, site_shell::SiteButtonKind kind) const;
    QWidget *hero(const core::Json *release);
    QWidget *versionRow(const core::Json &release);
    QWidget *platformCard(const QString &key, const core::Json &texts, const core::Json *release);
    QWidget *steps();
    QWidget *help();
    QWidget *links(const core::Json *release);

    core::AppContext &m_context;
    std::function<void(const QString &)> m_onNavigate;
    DownloadPageState *m_state;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
    QString m_builtLanguage;
    bool m_built = false;
    PageAnchors m_anchors{0.0, std::chrono::milliseconds(300)};
};

} // namespace site_pages
