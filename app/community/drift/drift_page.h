#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace core {
class AppContext;
class Clock;
}

namespace room_engine {
class RoomController;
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
    DriftPage(core::AppContext &context, room_engine::RoomController &controller, QString path, const core::Clock &clock,
              QWidget *parent = nullptr);
    ~DriftPage() override;

    DriftPageState &state() const { return *m_state; }
    DriftLanternScene *scene() const { return m_scene; }

private:
    QString tr2(const char *text) const;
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
    QPlainTextEdit *m_letterField = nullptr;
    QLabel *m_pinnedNote = nullptr;
    QPushButton *m_sendButton = nullptr;
    QWidget *m_thread = nullptr;
    QVBoxLayout *m_threadLayout = nullptr;
    QPlainTextEdit *m_replyField = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_queue = nullptr;
    QVBoxLayout *m_queueLayout = nullptr;
};

} // namespace community
