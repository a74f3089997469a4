#pragma once

#include "core/site_route.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace core {
class AppContext;
}

namespace shell {

// The page of a route whose screen this version does not have yet: its title and path, a line
// saying so and, away from the room, a way back to it. Sits in the site's page frame.
class PagePlaceholder : public QWidget
{
    Q_OBJECT

public:
    PagePlaceholder(core::AppContext &context, const core::SiteRoute &route, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QLabel *message() const { return m_message; }
    // Null on the room's own route.
    QPushButton *backToRoom() const { return m_back; }

    // The line in language ("zh", "en" or "ja"; any other is Chinese).
    static QString unavailableText(const QString &language);

private:
    void retranslate();

    core::SiteRoute m_route;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_back = nullptr;
};

// The page of a route name that has no native screen: opens it on the website or goes back to
// the room.
class SiteRouteFallback : public QWidget
{
    Q_OBJECT

public:
    SiteRouteFallback(core::AppContext &context, const core::SiteRoute &route, QWidget *parent = nullptr);

    QPushButton *openOnSite() const { return m_open; }
    QPushButton *backToRoom() const { return m_back; }

private:
    QPushButton *m_open;
    QPushButton *m_back;
};

} // namespace shell
