#include "fixture_files.h"

#include <QFile>

#include <stdexcept>

namespace test_support {

QByteArray fixtureBytes(const QString &relative)
{
    QFile file(QStringLiteral(TEST_SUPPORT_FIXTURES "/") + relative);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + relative.toStdString());
    return file.readAll();
}

core::Json fixtureJson(const QString &relative)
{
    return core::Json::parse(fixtureBytes(relative).toStdString());
}

} // namespace test_support
