/*
 * Resolves fixture names against one root directory and loads them as bytes or parsed JSON.
 */
#include "fixture_files.h"

#include <QFile>

#include <stdexcept>

namespace test_support {

QString fixturePath(const QString &relative)
{
    // The literals join at compile time, so TEST_SUPPORT_FIXTURES must be a quoted string.
    return QStringLiteral(TEST_SUPPORT_FIXTURES "/") + relative;
}

QByteArray fixtureBytes(const QString &relative)
{
    QFile file(fixturePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + relative.toStdString());
    return file.readAll();
}

core::Json fixtureJson(const QString &relative)
{
    return core::Json::parse(fixtureBytes(relative).toStdString());
}

} // namespace test_support
