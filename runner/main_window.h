#pragma once

#include "embedding/plugin_registrar.h"

#include <QMainWindow>

namespace platform {
class Embedding;
}

namespace runner {

constexpr QSize kContentSize(1280, 820);
constexpr QSize kMinimumSize(600, 560);

// Where a window of frameSize goes in the available area: centred, but never with its top or
// left edge outside the area, so a window larger than a small screen keeps its title bar.
QPoint centredPosition(QSize frameSize, const QRect &available);

// The application's one window. It hosts the engine's view, over which App builds everything.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(platform::Embedding &embedding, QWidget *parent = nullptr);

    // The window's set-up, in order: make the engine's view and host it, keep the frame it had,
    // take the content size and the minimum size, centre on the screen, register the plug-ins.
    void setUp(platform::PluginRegistry &registry, const QList<platform::PluginEntry> &plugins);

    QWidget *engineView() const { return m_engineView; }

private:
    platform::Embedding &m_embedding;
    QWidget *m_engineView = nullptr;
};

} // namespace runner
