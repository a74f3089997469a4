#pragma once

#include "site_shell/frame/pixel_art_preview.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QGridLayout;
class QLineEdit;
class QVBoxLayout;

namespace core {
class AppContext;
}

namespace room_engine {
class RoomController;
}

namespace site_shell {
class NativeSiteShell;
}

namespace site_pages {

class HubHero;
class HubPageState;

// The hub on "/hub": the hero with its message field, the announcement, the featured and recent
// stories, four places, the newest plaza messages and the letter card, in a full-bleed frame.
class HubPage : public QWidget
{
    Q_OBJECT

public:
    HubPage(core::AppContext &context, room_engine::RoomController &controller,
            std::function<void(const QString &path)> onNavigate, QWidget *parent = nullptr,
            std::chrono::milliseconds readLimit = std::chrono::seconds(8));
    ~HubPage() override;

    HubPageState &state() const { return *m_state; }
    HubHero *hero() const { return m_hero; }
    QLineEdit *field() const { return m_field; }
    site_shell::NativeSiteShell *shell() const { return m_shell; }
    // The stories and the places, each a widget of its own (tests count their repaints).
    QWidget *stories() const { return m_stories; }
    QWidget *places() const { return m_places; }
    site_shell::PixelArtPreview *pixelPreview() const { return m_pixel; }
    // Brings the first section to 12 % from the top of the view.
    void scrollToAnchor();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void navigate(const QString &path) const;
    double columnWidth() const;
    QWidget *announcement();
    QWidget *heading(int number, const QString &link);
    QWidget *storiesSection();
    QWidget *placesSection();
    QWidget *messages();
    QWidget *letterCard();
    QWidget *art(const QString &url, const QString &asset, int height);
    void placeTiles();

    core::AppContext &m_context;
    room_engine::RoomController &m_controller;
    std::function<void(const QString &)> m_onNavigate;
    HubPageState *m_state = nullptr;
    QLineEdit *m_field = nullptr;
    HubHero *m_hero = nullptr;
    site_shell::NativeSiteShell *m_shell = nullptr;
    QWidget *m_columnHost = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_stories;
    QPointer<QWidget> m_places;
    QPointer<site_shell::PixelArtPreview> m_pixel;
    int m_shownClass = -1;
};

} // namespace site_pages
