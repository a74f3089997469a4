#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

namespace test_support {

// Collects Qt's warnings (and worse) while it lives, still passing them on to the handler before
// it. One at a time: a second log while one is alive is a mistake of the test.
class QtWarningLog
{
public:
    QtWarningLog()
    {
        Q_ASSERT(!s_current);
        s_current = this;
        m_previous = qInstallMessageHandler(&QtWarningLog::handle);
    }
    ~QtWarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QtWarningLog(const QtWarningLog &) = delete;
    QtWarningLog &operator=(const QtWarningLog &) = delete;

    QStringList warnings() const
    {
        QMutexLocker lock(&m_mutex);
        return m_warnings;
    }
    // The warnings that hold text.
    QStringList matching(const QString &text) const { return warnings().filter(text); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtWarningLog *log = s_current;
        if (log && type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker lock(&log->m_mutex);
            log->m_warnings.append(message);
        }
        if (log && log->m_previous)
            log->m_previous(type, context, message);
    }

    static inline QtWarningLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_warnings;
};

} // namespace test_support
