#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace core {
class Clock;
}

namespace room_engine {
class RoomController;
}

namespace room_screens {

// The diary archive of the current scope: its entries, its author persona, affection and
// synchronisation, with export and import of the whole archive as a JSON file.
class RoomDiaryPanel : public QWidget
{
    Q_OBJECT

public:
    // clock: the system's when null; must outlive the panel (it names the export).
    explicit RoomDiaryPanel(room_engine::RoomController &controller, const core::Clock *clock = nullptr,
                            QWidget *parent = nullptr);

    const QString &message() const { return m_message; }
    bool isBusy() const { return m_busy; }
    // The id of the entry on show ("" without entries).
    QString shownId() const;
    void pick(const QString &diaryId);

    QCoro::Task<void> deleteShown();
    QCoro::Task<void> clearDiary();
    QCoro::Task<void> exportArchive();
    QCoro::Task<void> importArchive();
    QCoro::Task<void> editPersona();
    // The archive file's suggested name for now.
    QString exportName() const;

    // The tags field's text as the stored list: split at either comma, trimmed, blanks left out.
    static QStringList splitTags(const QString &text);

private:
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> operation);
    QCoro::Task<void> deleteStep();
    QCoro::Task<void> clearStep();
    QCoro::Task<void> exportStep();
    QCoro::Task<void> importStep();
    QCoro::Task<void> personaStep();
    void render();

    room_engine::RoomController &m_controller;
    const core::Clock &m_clock;
    QString m_picked;
    QString m_message;
    bool m_busy = false;
    QVBoxLayout *m_column;
};

} // namespace room_screens
