#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace providers {
class CollapsibleSection;
}

namespace room_engine {
class RoomController;
}

namespace settings {

// The room's long-term memories in the settings: search, type filter, paged cards, add, edit,
// delete, clear all and the site's vector rebuild, through the workspace's memory operations.
// Loads are ordered: only the latest applies its result, error and end, and none after the
// manager is gone. It reloads when the account, the memory source or the memory revision
// changes, not on the controller's other notifications (a streaming reply sends many). An edit
// whose save failed stays offered for a retry, also across a reopening of the page, because the
// workspace keeps it.
class RoomMemoryManager final : public QWidget
{
    Q_OBJECT

public:
    explicit RoomMemoryManager(room_engine::RoomController &controller, QWidget *parent = nullptr);
    ~RoomMemoryManager() override;

    bool busy() const { return m_busy; }
    const core::Json &items() const { return m_items; }
    qint64 total() const { return m_total; }
    bool hasMore() const { return m_hasMore; }
    const QString &error() const { return m_error; }
    const std::optional<core::Json> &pending() const { return m_pending; }
    // How many list loads started, for the views that must not reload needlessly.
    quint64 generation() const { return m_generation; }

    // append: the next page after the items shown, else the first page.
    QCoro::Task<void> load(bool append = false);
    // Edits a record, or adds one when none.
    QCoro::Task<void> edit(std::optional<core::Json> record);
    // Deletes one record by id, or every record when none, after a confirmation.
    QCoro::Task<void> remove(std::optional<QString> id);
    QCoro::Task<void> retryPending();
    void cancelPending();
    QCoro::Task<void> syncVectors();
    QCoro::Task<void> loadDetail(QString id);

private:
    struct Card
    {
        QLabel *meta = nullptr;
        QLabel *summary = nullptr;
        providers::CollapsibleSection *original = nullptr;
        QLabel *content = nullptr;
        QLabel *tags = nullptr;
    };

    void build();
    void render();
    // The failure's line in the error colour: an ApiFailure's message, else fallback or its text.
    void showFailure(const std::exception_ptr &failure, const std::optional<QString> &fallback = std::nullopt);
    void rebuildCards();
    void fillCard(const Card &card, const core::Json &item);
    void followController();
    QString identity() const;

    room_engine::RoomController &m_controller;
    QString m_type;
    QString m_error;
    QString m_identity;
    bool m_busy = false;
    bool m_hasMore = false;
    qint64 m_total = 0;
    quint64 m_generation = 0;
    qint64 m_revision = 0;
    core::Json m_items = core::Json::array();
    core::Json m_vector = core::Json::object();
    std::optional<core::Json> m_pending;

    QLabel *m_location = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_searchButton = nullptr;
    QComboBox *m_typeChoice = nullptr;
    QList<QPushButton *> m_busyButtons;
    QPushButton *m_vectorButton = nullptr;
    QLabel *m_vectorLine = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_errorLine = nullptr;
    QWidget *m_pendingRow = nullptr;
    QLabel *m_empty = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QList<Card> m_cardWidgets;
    QLabel *m_count = nullptr;
    QPushButton *m_more = nullptr;
};

} // namespace settings
