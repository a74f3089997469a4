#include "agent/base/agent_failure.h"

namespace agent {

void failWith(const char *message)
{
    throw core::ApiFailure(QString::fromUtf8(message));
}

QString failureMessageText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const platform::Failure &own) {
        return own.message();
    } catch (const std::exception &other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace agent
