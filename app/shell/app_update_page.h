#pragma once

#include "core/async.h"
#include "core/site_route.h"

#include <QFrame>
#include <QStringList>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;

namespace core {
class AppContext;
class AppUpdateController;
}

namespace shell {

// The update page at "/app/update": the installed version and a manual check, the offered release
// with download, proof, installer and notes, and the two update switches. Everything shown is
// read from the update controller whenever it notifies.
class AppUpdatePage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 880;

    AppUpdatePage(core::AppContext &context, const core::SiteRoute &route, QWidget *parent = nullptr);

    // The platform line of the installed application.
    static QString platformLine() { return QStringLiteral("Linux · x64"); }

    // Follows a link of the release notes: only https addresses without user information open.
    void openNoteLink(int index);
    const QStringList &noteLinks() const { return m_noteLinks; }

protected:
    bool event(QEvent *event) override;

private:
    void build();
    void refresh();
    void retranslate();
    QCoro::Task<void> confirmInstall();
    void openInBrowser(const QUrl &url);
    QLabel *text(const QString &objectName, QWidget *parent, const QString &key = {});

    core::AppContext &m_context;
    core::AppUpdateController *m_update;
    QList<std::pair<QLabel *, QString>> m_keyedLabels;
    QLabel *m_installed = nullptr;
    QLabel *m_platform = nullptr;
    QPushButton *m_check = nullptr;
    QPushButton *m_github = nullptr;
    QWidget *m_checking = nullptr;
    QLabel *m_latest = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_releasePanel = nullptr;
    QLabel *m_tag = nullptr;
    QLabel *m_releaseLine = nullptr;
    QWidget *m_progressBlock = nullptr;
    QLabel *m_progressTitle = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_sizes = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_ready = nullptr;
    QLabel *m_installing = nullptr;
    QLabel *m_opened = nullptr;
    QPushButton *m_main = nullptr;
    QPushButton *m_later = nullptr;
    QLabel *m_platformNote = nullptr;
    QWidget *m_notesBlock = nullptr;
    QTextBrowser *m_notes = nullptr;
    QString m_notesSource;
    QStringList m_noteLinks;
    QCheckBox *m_automatic = nullptr;
    QCheckBox *m_previews = nullptr;
    core::AliveGuard m_alive;
};

} // namespace shell
