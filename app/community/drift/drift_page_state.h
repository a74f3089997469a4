#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace core {
class Clock;
class Session;
}

namespace community {

class DriftSubmissions;

// What the lantern-letter page shows.
struct DriftFields
{
    QString letterText;
    QString replyText;
    bool picked = false;
    std::optional<core::Json> thread;
    std::optional<core::Json> latestPrompt;
    std::optional<core::Json> answeredPrompt;
    std::optional<core::Json> pinnedDailyBody;
    core::Json rows = core::Json::array();
    core::Json replyRows = core::Json::array();
    QString filter = QStringLiteral("all");
    QString notice;
    QString error;
    QString translation;
    int page = 1;
    int totalPages = 1;
    bool loading = true;
    bool busy = false;
    bool composing = false;
    bool daily = false;
    bool sent = false;
};

// The state of the lantern letters at "/drift" (and the administrators' queue at
// "/admin/drift"): loads, the open thread with its 20-second refresh, writing with receipts
// that make a retry repeat its request id, replies, thread actions and translation. Every
// answer is dropped once the scope (site and account) or the page moved on.
class DriftPageState : public QObject
{
    Q_OBJECT

public:
    // Asked before a thread action, given its label; true to go on.
    using Confirm = std::function<QCoro::Task<bool>(QString label)>;

    // path: the route path with its query. controller and clock must outlive the state.
    DriftPageState(core::Session &controller, QString path, const core::Clock &clock,
                   QObject *parent = nullptr);
    ~DriftPageState() override;

    const DriftFields &fields() const { return m_fields; }
    bool admin() const { return m_admin; }
    bool permitted() const;
    // The open thread may be translated: the production site with translation on.
    bool translatesContent() const;
    QString language() const;
    void setLanguageSource(std::function<QString()> language) { m_language = std::move(language); }
    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    // A thread's letter may be answered / put back by the signed-in user.
    bool mayAnswer() const;
    bool mayPutBack() const;
    static QString statusText(const core::Json &record);
    // Who wrote a reply of the open thread: "我", the peer's nickname or "有缘人".
    QString replyAuthor(const core::Json &reply) const;

    void setLetterText(const QString &text);
    void setReplyText(const QString &text);

    QCoro::Task<void> load();
    QCoro::Task<void> open(QString id);
    void closeThread();
    void openPicked();
    // The application came to the foreground (true) or left it.
    void setResumed(bool resumed);

    // The page's user actions; each runs only when idle and permitted.
    QCoro::Task<void> pick();
    QCoro::Task<void> write(bool daily);
    QCoro::Task<void> send();
    QCoro::Task<void> reply();
    // action: "close", "report", "block" or "return"; label: its button's text.
    QCoro::Task<void> action(QString action, QString label);
    QCoro::Task<void> follow();
    QCoro::Task<void> moderate(QString kind, QString id, QString status);
    QCoro::Task<void> translate();
    QCoro::Task<void> setFilter(QString filter);
    QCoro::Task<void> movePage(int delta);
    // Opens a listed letter.
    QCoro::Task<void> openRow(QString id);

signals:
    void changed();

private:
    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = {});
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> work);
    QCoro::Task<void> loadPrompt();
    QCoro::Task<void> sendWork();
    QCoro::Task<void> replyWork();
    QCoro::Task<void> actionWork(QString action, QString label);
    QCoro::Task<void> translateWork();
    void scopeChanged();
    void startRefresh();
    void stopRefresh();
    DriftSubmissions &submissions();
    QString openId() const;

    core::Session &m_controller;
    const core::Clock &m_clock;
    QString m_path;
    bool m_admin = false;
    QString m_scope;
    DriftFields m_fields;
    QHash<QString, QString> m_replyDrafts;
    QSet<QString> m_replied;
    qint64 m_loadGeneration = 0;
    qint64 m_openGeneration = 0;
    bool m_resumed = true;
    bool m_gone = false;
    QPointer<QTimer> m_refreshTimer;
    std::unique_ptr<DriftSubmissions> m_submissions;
    std::function<QString()> m_language;
    Confirm m_confirm;
};

} // namespace community
