#pragma once

#include "core/async.h"

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace site_shell {

class SiteChromeController;
class SiteImageLoader;

// Whether the filing links belong at the foot of the page at path (a route name or path):
// not on the opening, sign-in, hub, room and settings pages.
bool siteShowsBeian(const QString &path);

// The application's own registration number; a click opens the national ICP filing site in
// the system browser.
class AppRegistrationLink : public QPushButton
{
    Q_OBJECT

public:
    explicit AppRegistrationLink(QWidget *parent = nullptr);
};

// The registration links at the foot of the site pages: the application's registration number
// and, when the site publishes one, its public-security filing with its small picture. Reads
// the filing record of the chrome controller in scope and follows its changes.
class SiteBeianLinks : public QWidget
{
    Q_OBJECT

public:
    explicit SiteBeianLinks(QWidget *parent = nullptr);

    // Overrides the scope lookup; nullptr goes back to it.
    void setController(SiteChromeController *controller);
    // Tests give a loader of their own; the shared one otherwise.
    void setLoader(SiteImageLoader *loader) { m_loader = loader; }

    AppRegistrationLink *registrationLink() const { return m_registration; }
    // nullptr while the record has no public-security text.
    QPushButton *publicSecurityLink() const { return m_publicSecurity; }
    // The picture asked for, and whether it arrived.
    const QUrl &iconAddress() const { return m_iconAddress; }
    bool showsIcon() const { return !m_icon.isNull(); }
    // The address a click on the public-security link opens (before resolving on the site).
    QString publicSecurityTarget() const;

signals:
    void iconSettled();

protected:
    bool event(QEvent *event) override;

private:
    void bind();
    void refresh();
    QCoro::Task<void> loadIcon(QUrl address, int generation);

    QPointer<SiteChromeController> m_explicit;
    QPointer<SiteChromeController> m_bound;
    QMetaObject::Connection m_connection;
    SiteImageLoader *m_loader = nullptr;
    AppRegistrationLink *m_registration;
    QPushButton *m_publicSecurity = nullptr;
    QUrl m_iconAddress;
    QImage m_icon;
    int m_generation = 0;
    core::AliveGuard m_alive;
};

// The filing links of the community page: shown only on the pages siteShowsBeian accepts,
// for the given path or else the current route of the chrome controller in scope.
class SiteBeianFooter : public QWidget
{
    Q_OBJECT

public:
    explicit SiteBeianFooter(std::optional<QString> path = std::nullopt, QWidget *parent = nullptr);

    SiteBeianLinks *links() const { return m_links; }

protected:
    bool event(QEvent *event) override;

private:
    void refresh();

    std::optional<QString> m_path;
    SiteBeianLinks *m_links = nullptr;
    QPointer<SiteChromeController> m_bound;
    QMetaObject::Connection m_connection;
};

} // namespace site_shell
