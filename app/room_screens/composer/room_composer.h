#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomComposerField;

struct RoomComposerOptions
{
    // The touch layout: larger sizes, an icon-only send button, Enter inserts a line break.
    bool mobile = false;
    // The page's image action (picks one image and attaches it).
    std::function<void()> onImage;
    // Called on every change of the text (the room's typing signal).
    std::function<void()> onTyping;
};

// The message box under the transcript. It keeps no conversation state: the text is the current
// scope's composer draft held by the controller, attachments and busy flags are the controller's,
// and every action is a call on it. A controller notification refreshes the controls only when
// one of the values they show changed.
class RoomComposer : public QFrame
{
    Q_OBJECT

public:
    // Below this height left for the page, the touch layout shows one compact row.
    static constexpr int kCompactBelowHeight = 300;

    RoomComposer(room_engine::RoomController &controller, RoomComposerOptions options, QWidget *parent = nullptr);
    ~RoomComposer() override;

    // Puts text in the field, focuses it and stores it as the draft (a suggestion, a document).
    void fillDraft(const QString &text);
    // Sends the field's text; a text over 12,000 characters stays in the field.
    void send();
    // Picks a file and uploads it (DeepSeek) or adds its text to the draft; ocr reads its text.
    QCoro::Task<void> importDocument(bool ocr);

    RoomComposerField *field() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    bool isCompact() const { return m_compact; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Snapshot;
    Snapshot snapshot() const;
    QString currentScope() const;
    void changed();
    void edited();
    void refresh();
    // The send button's colours, from the theme; again at every theme change.
    void applyColours();
    void rebuildFiles();
    void updateCompact();
    void notice(const QString &text);
    void runDocument(bool ocr);
    QWidget *buildDeepseekRow();
    QWidget *buildStatusRow();
    QWidget *buildInputBox();

    room_engine::RoomController &m_controller;
    RoomComposerOptions m_options;
    QString m_scope;
    QString m_draft;
    std::unique_ptr<Snapshot> m_state;
    core::Json m_shownFiles = core::Json::array();
    bool m_applying = false;
    bool m_compact = false;
    QPointer<QWidget> m_watchedWindow;

    RoomComposerField *m_field = nullptr;
    QWidget *m_deepseekRow = nullptr;
    QList<QPushButton *> m_chips;
    QPushButton *m_ocr = nullptr;
    QWidget *m_filesRow = nullptr;
    QHBoxLayout *m_filesLayout = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_statusText = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_image = nullptr;
    QToolButton *m_file = nullptr;
    QToolButton *m_voice = nullptr;
    QPushButton *m_send = nullptr;
};

} // namespace room_screens
