#pragma once

#include "account/native_auth_page.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>

class QToolButton;

namespace core {
class AppContext;
}

namespace account {

// What the sign-in dialog needs beyond the calling screen and the controller.
struct SiteLoginSetup
{
    // The route name of the screen holding a widget ("" when it has none).
    std::function<QString(const QWidget *context)> routeNameOf;
    Authoriser qq;
    Authoriser github;
    Authoriser google;
    const core::Clock *clock = nullptr;
};

// The sign-in page in a dialog over the calling screen: switching between sign-in and
// registration stays inside; any other link closes it and (unless a sign-in happened inside)
// opens the link on the calling screen.
class SiteLoginDialog : public QDialog
{
    Q_OBJECT

public:
    SiteLoginDialog(core::AppContext &appContext, QWidget *context, core::Session &controller,
                    const SiteLoginSetup &setup, QWidget *parent = nullptr);

    // The route text the embedded page shows.
    const QString &path() const { return m_path; }
    bool authenticated() const { return m_authenticated; }
    NativeAuthPage *page() const { return m_page; }
    QToolButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void go(const QString &target);

    core::AppContext &m_appContext;
    QPointer<QWidget> m_context;
    QString m_path;
    bool m_authenticated = false;
    NativeAuthPage *m_page = nullptr;
    QToolButton *m_close = nullptr;
};

// Asks for a sign-in without leaving the calling screen; completes when the dialog closed. The
// caller reads the outcome from the controller.
QCoro::Task<void> showSiteLogin(QWidget *context, core::Session &controller, SiteLoginSetup setup);

// Fills the context's showSiteLogin hook with the dialog (start-up calls it), so that screens
// below this library can ask for a sign-in.
void installSiteLogin(core::AppContext &context, SiteLoginSetup setup);

} // namespace account
