#pragma once

#include "core/json.h"
#include "site_pages/page_anchors.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace core {
class AppContext;
class Session;
}

namespace site_shell {
class NativeSiteShell;
}

namespace site_pages {

// "/reality": the project's contacts, support, privacy notice, the users' rights, the limits of
// the site's responsibility and the credits, all from the reality part of the built-in archive in
// the interface language. The route's fragment is scrolled to after the first frame.
class RealityPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *kDonationPage = "https://donate.example/orvessa";
    static constexpr const char *kSupportPicture = "assets/images/reality-support.webp";

    RealityPage(core::AppContext &context, core::Session &controller, QString route,
                std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr);

    site_shell::NativeSiteShell *shell() const { return m_shell; }
    const PageAnchors &anchors() const { return m_anchors; }
    // The reality part in the current language ("zh" at the top, others under "localized").
    const core::Json &data() const;
    // The copy text "reality" + suffix, "" when absent.
    QString t(const QString &suffix) const;
    // The anchor the route names, or "".
    QString fragment() const;
    void jump(const QString &id);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void navigate(const QString &target) const;
    QWidget *hero();
    QWidget *contact();
    QWidget *support();
    QWidget *privacy();
    QWidget *rights();
    QWidget *notice();
    QWidget *footer();
    QWidget *section(const QString &id, const QString &title, const QString &subtitle, QWidget *child);

    core::AppContext &m_context;
    core::Session &m_controller;
    QString m_route;
    std::function<void(const QString &)> m_onNavigate;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QVBoxLayout *m_column = nullptr;
    QString m_builtLanguage;
    bool m_built = false;
    PageAnchors m_anchors{0.05, std::chrono::milliseconds(200)};
    bool m_jumped = false;
};

} // namespace site_pages
