#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace core {
class AppContext;
}

namespace site_shell {

// What a page gives its frame.
struct NativeSiteShellConfig
{
    // The page's name; the frame does not show it.
    QString title;
    std::function<void(const QString &path)> onNavigate;
    std::function<void()> onToggleTheme;
    // The header and the footer exist only with it.
    bool showHeader = true;
    // The width limit of the body column, in logical pixels.
    int maxWidth = 1280;
};

// The frame of every native site page: a bar on top and the page body in a centred scrolling
// column of limited width. It takes ownership of the body.
class NativeSiteShell : public QWidget
{
    Q_OBJECT

public:
    NativeSiteShell(core::AppContext &context, NativeSiteShellConfig config, QWidget *child,
                    QWidget *parent = nullptr);

    const NativeSiteShellConfig &config() const { return m_config; }
    core::AppContext &context() const { return m_context; }
    QWidget *child() const { return m_child; }
    // Null without a header.
    QWidget *header() const { return m_header; }
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    core::AppContext &m_context;
    NativeSiteShellConfig m_config;
    QPointer<QWidget> m_child;
    QWidget *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
};

} // namespace site_shell
