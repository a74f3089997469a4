/*
 * Builds the main window around the engine's view and places it on the screen. The view reaches
 * the embedding before the plug-ins register, so they can count on it being there.
 */
#include "main_window.h"

#include "embedding/embedding.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace runner {

QPoint centredPosition(QSize frameSize, const QRect &available)
{
    // A 1280 wide frame in a 1920 wide area at 0 gets x = 320; in a 1024 wide area it gets -128,
    // which the clamp below raises to 0.
    const int x = available.x() + (available.width() - frameSize.width()) / 2;
    const int y = available.y() + (available.height() - frameSize.height()) / 2;
    return {std::max(x, available.x()), std::max(y, available.y())};
}

MainWindow::MainWindow(platform::Embedding &embedding, QWidget *parent)
    : QMainWindow(parent), m_embedding(embedding)
{
    setWindowTitle(QStringLiteral("汐珀空间"));
}

void MainWindow::setUp(platform::PluginRegistry &registry, const QList<platform::PluginEntry> &plugins)
{
    m_engineView = new QWidget;
    m_engineView->setObjectName(QStringLiteral("engineView"));
    m_embedding.setView(m_engineView);
    const QRect frame = geometry();
    setCentralWidget(m_engineView);
    setGeometry(frame);
    resize(kContentSize);
    setMinimumSize(kMinimumSize);
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(centredPosition(frameGeometry().size(), screen->availableGeometry()));
    platform::registerPlugins(registry, plugins);
}

} // namespace runner

#include "moc_main_window.cpp"
