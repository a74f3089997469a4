// Imports one picture file for a canvas the way the editor does, then prints the pixels it got
// and the process's peak memory, so a test can hold an import to a memory bound from outside.
// Usage: pixel_import_probe <file> <canvas width> <canvas height>
#include "failure.h"
#include "pixel/pixel_image_io.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>

#include <exception>
#include <iostream>

namespace {

QByteArray peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0);
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: pixel_import_probe <file> <canvas width> <canvas height>\n";
        return 2;
    }
    try {
        const QByteArray rgba = QCoro::waitFor(
            pixel::pixelImageFileRgba(QString::fromLocal8Bit(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])));
        std::cout << "rgba " << rgba.toHex().constData() << "\n";
    } catch (...) {
        std::cout << "failure " << platform::failureSummary(std::current_exception()).toStdString() << "\n";
    }
    std::cout << "peak_kib " << peakResidentKiB().constData() << "\n";
    return 0;
}
