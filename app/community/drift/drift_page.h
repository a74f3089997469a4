#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace site_shell {
class SiteComposerField;
}

namespace core {
class AppContext;
class Clock;
class Session;
}

namespace community {

class DriftLanternScene;
class DriftPageState;

// The lantern letters at "/drift" and the administrators' queue at "/admin/drift", in the
// site's page frame.
class DriftPage : public QWidget
{
    Q_OBJECT

public:
    DriftPage(core::AppContext &context, core::Session &controller, QString path, const core::Clock &clock,
              QWidget *parent = nullptr);
    ~DriftPage() override;

    DriftPageState &state() const { return *m_state; }
    DriftLanternScene *scene() const { return m_scene; }

private:
    // Letters and replies hold at most this many characters.
    static constexpr int kMaxCharacters = 2000;

    QString tr2(const char *text) const;
    // A field growing to maxLines over a "count / most" line; returns the box holding both.
    static QWidget *countedField(QWidget *parent, int maxLines, site_shell::SiteComposerField *&field, QLabel *&counter);
    static void showCount(const site_shell::SiteComposerField *field, QLabel *counter);
    void refresh();
    void rebuildList();
    void rebuildThread();
    void rebuildQueue();
    QPushButton *actionButton(QWidget *parent, const QString &text, std::function<void()> onClick);

    core::AppContext &m_context;
    DriftPageState *m_state;
    DriftLanternScene *m_scene = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_signIn = nullptr;
    QWidget *m_toolbar = nullptr;
    // Buttons disabled while an action runs; rebuilt sections delete theirs.
    QList<QPointer<QPushButton>> m_busyButtons;
    QWidget *m_composer = nullptr;
    QLabel *m_composerHeading = nullptr;
    QLabel *m_promptText = nullptr;
    site_shell::SiteComposerField *m_letterField = nullptr;
    QLabel *m_letterCounter = nullptr;
    QLabel *m_pinnedNote = nullptr;
    QPushButton *m_sendButton = nullptr;
    QWidget *m_thread = nullptr;
    QVBoxLayout *m_threadLayout = nullptr;
    // The reply field with its counter, moved into the thread card while a reply is possible.
    QWidget *m_replyBox = nullptr;
    site_shell::SiteComposerField *m_replyField = nullptr;
    QLabel *m_replyCounter = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_queue = nullptr;
    QVBoxLayout *m_queueLayout = nullptr;
};

} // namespace community
