#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class QVBoxLayout;

namespace room_engine {
class RoomController;
}

namespace room_screens {

struct RoomSearchOptions
{
    // The pause after the last keystroke before the site is asked.
    int debounceMs = 300;
    // Called with the chosen site path after the dialog closed.
    std::function<void(const QString &path)> onNavigate;
};

// Shortcuts to the site's main places, filtered as the user types, and the site's four best
// articles for the query, asked after a pause.
class RoomSearchDialog : public QDialog
{
    Q_OBJECT

public:
    RoomSearchDialog(room_engine::RoomController &controller, RoomSearchOptions options, QWidget *parent = nullptr);
    ~RoomSearchDialog() override;

    const QString &query() const { return m_query; }
    bool isLoading() const { return m_loading; }
    const core::Json &results() const { return m_results; }
    const QString &error() const { return m_error; }
    // The shortcut paths shown for the current query.
    QStringList shortcutPaths() const;
    void search(const QString &text);
    void go(const QString &path);

protected:
    void done(int result) override;

private:
    QCoro::Task<void> load(qint64 generation);
    void submit();
    void render();

    room_engine::RoomController &m_controller;
    RoomSearchOptions m_options;
    QString m_query;
    QString m_error;
    bool m_loading = false;
    core::Json m_results = core::Json::array();
    qint64 m_generation = 0;
    QTimer *m_debounce;
    QLineEdit *m_field;
    QWidget *m_list;
    QVBoxLayout *m_rows;
};

// Opens the dialog over context; completes when it closed (after the chosen path was handed on).
QCoro::Task<void> showRoomSearch(QWidget *context, room_engine::RoomController &controller, RoomSearchOptions options);

} // namespace room_screens
