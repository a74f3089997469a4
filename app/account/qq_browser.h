#pragma once

#include "account/qq_browser_state.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace account {

// The in-app authorisation browser: a dialog inside the window over the web views of one sign-in
// or binding through QQ or GitHub, closing with a grant once the site shows the end of it.
class QQBrowser : public QDialog
{
    Q_OBJECT

public:
    QQBrowser(QQOAuthTarget target, QString redirect, std::optional<QString> sessionCookie,
              QQBrowserServices services, std::unique_ptr<platform::WebView> mainView = nullptr,
              QWidget *parent = nullptr);

    QQBrowserState &state() const { return *m_state; }
    QToolButton *closeButton() const { return m_close; }
    // The web view in front: the pop-up opened last, else the main view (null while preparing).
    platform::WebView *shownView() const;

    void done(int result) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void place(platform::WebView *view);

    QQBrowserState *m_state = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_retry = nullptr;
    QStackedLayout *m_body = nullptr;
    QWidget *m_busy = nullptr;
};

} // namespace account
