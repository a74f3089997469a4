#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// The room page's side panel for one tab: "便签" the device note, "资料" the visitor profile,
// any other name the diary. Made anew for every scope and tab.
class RoomUtilityPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kNicknameMax = 60;
    static constexpr int kSignatureMax = 300;

    RoomUtilityPanel(QString panel, room_engine::RoomController &controller, std::function<void()> onSettings,
                     QWidget *parent = nullptr);

    const QString &status() const { return m_status; }
    bool isLoadingNote() const { return m_loadingNote; }
    bool isSaving() const { return m_saving; }
    QCoro::Task<void> saveNote();
    QCoro::Task<void> saveProfile();
    // Completes when the note has been read.
    QCoro::Task<void> noteLoaded();

private:
    QCoro::Task<void> loadNote();
    void buildNote();
    void buildProfile();
    void setStatus(const QString &status);
    void refresh();

    QString m_panel;
    room_engine::RoomController &m_controller;
    std::function<void()> m_onSettings;
    QString m_noteKey;
    QString m_status;
    bool m_loadingNote = true;
    bool m_saving = false;
    QPlainTextEdit *m_note = nullptr;
    QLineEdit *m_nickname = nullptr;
    QPlainTextEdit *m_signature = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace room_screens
