#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace payments {

// The one action an administration panel runs at a time: while it runs the panel is busy and any
// further action is dropped (nothing is queued); each action clears the error and notice lines
// first, and its outcome counts only while the panel lives and no newer action has started.
// Emits changed() after each change of busy, error or notice.
class AdminActionRunner : public QObject
{
    Q_OBJECT

public:
    // The operation, handed the generation it runs under.
    using Step = std::function<QCoro::Task<void>(qint64 generation)>;

    // fallback: the error line for any failure other than the site's own refusal or a broken
    // connection (a malformed reply among them).
    explicit AdminActionRunner(QString fallback, QObject *parent = nullptr);
    ~AdminActionRunner() override;

    bool isBusy() const { return m_busy; }
    const QString &error() const { return m_error; }
    const QString &notice() const { return m_notice; }
    qint64 generation() const { return m_generation; }
    // The action of generation g may still apply its results.
    bool current(qint64 generation) const { return generation == m_generation; }

    void setNotice(const QString &notice);
    void setError(const QString &error);

    // Runs step unless an action runs already. secret, when given, never reaches the error line.
    QCoro::Task<void> run(Step step, QString secret = {});

signals:
    void changed();
    // The action of this generation ended (success or failure) while still current.
    void finished();

private:
    QString m_fallback;
    bool m_busy = false;
    QString m_error;
    QString m_notice;
    qint64 m_generation = 0;
};

} // namespace payments
