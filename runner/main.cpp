#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>

namespace {

using AppEntry = int (*)(QWidget *);

QString appLibraryPath()
{
    // Beside the executable when installed; the build folder while developing.
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/libApp.so");
    return QFile::exists(beside) ? beside : QStringLiteral(ORVESSA_APP_LIBRARY_DIR "/libApp.so");
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvessa_vizid"));
    QApplication::setOrganizationName(QStringLiteral("orvessa"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("汐珀空间"));
    window.setMinimumSize(600, 560);
    window.resize(1280, 820);
    auto *host = new QWidget(&window);
    window.setCentralWidget(host);

    QLibrary app(appLibraryPath());
    const auto entry = reinterpret_cast<AppEntry>(app.resolve("orvessa_app_main"));
    if (!entry) {
        QMessageBox::critical(nullptr, QStringLiteral("汐珀空间"),
                              QStringLiteral("Cannot load the application library: %1").arg(app.errorString()));
        return 1;
    }
    if (const int code = entry(host); code != 0)
        return code;

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return application.exec();
}
