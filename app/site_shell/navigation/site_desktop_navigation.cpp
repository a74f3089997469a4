/*
 * Builds a row of checkable buttons, one for each entry of desktopDestinations(), and reports a
 * click as the destination's path through the callback. refresh() rewrites the label, checked
 * state and style sheet of each button from the language, m_currentPath and m_color; the language
 * follower and both setters lead to it. Buttons and destinations are matched by index there, so
 * the list must keep its order and length after construction.
 */
#include "site_shell/navigation/site_desktop_navigation.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/widget_sheet.h"
#include "site_shell/navigation/site_navigation_entries.h"
#include "site_shell/site_language_follower.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace site_shell {

SiteDesktopNavigation::SiteDesktopNavigation(std::function<void(const QString &path)> onNavigate,
                                             const QString &currentPath, const QColor &color, QWidget *parent)
    : QWidget(parent), m_onNavigate(std::move(onNavigate)), m_currentPath(currentPath), m_color(color)
{
    setObjectName(QStringLiteral("site-desktop-navigation"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (const SiteDesktopDestination &destination : desktopDestinations()) {
        auto *button = new QPushButton(this);
        button->setObjectName(QStringLiteral("site-navigation-link-") + destination.path);
        button->setProperty("destinationPath", destination.path);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, path = destination.path] {
            // A click toggles a checkable button by itself. refresh() puts the state back to
            // m_currentPath before the callback runs, so the check moves only once
            // setCurrentPath() names the new page.
            refresh();
            if (m_onNavigate)
                m_onNavigate(path);
        });
        row->addWidget(button);
        m_buttons.append(button);
    }
    // Maximum makes the size hint the widest the row gets, so spare width goes to other widgets of
    // the header.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    new SiteLanguageFollower(this, [this] { refresh(); });
    refresh();
}

void SiteDesktopNavigation::setCurrentPath(const QString &path)
{
    m_currentPath = path;
    refresh();
}

void SiteDesktopNavigation::setColor(const QColor &color)
{
    m_color = color;
    refresh();
}

QPushButton *SiteDesktopNavigation::button(const QString &path) const
{
    // Compares the path stored on the button at construction; a path outside the row gives
    // nullptr.
    for (QPushButton *button : m_buttons) {
        if (button->property("destinationPath").toString() == path)
            return button;
    }
    return nullptr;
}

void SiteDesktopNavigation::refresh()
{
    const QString language = core::siteLanguageOf(this);
    const QString ink = m_color.name(QColor::HexArgb);
    // An alpha of 26 out of 255 is about 10 percent of the ink for the emphasised fill, and 18 is
    // about 7 percent for hover and focus.
    const QColor fill(m_color.red(), m_color.green(), m_color.blue(), 26);
    const QColor hover(m_color.red(), m_color.green(), m_color.blue(), 18);
    for (int index = 0; index < m_buttons.size(); ++index) {
        QPushButton *button = m_buttons.at(index);
        const SiteDesktopDestination &destination = desktopDestinations().at(index);
        button->setText(destination.label(language));
        // Selected for assistive technology only: no visual mark follows the state.
        button->setChecked(m_currentPath == destination.path);
        const bool emphasised = destination.path == u"/chatroom";
        const QString sheet =
            QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: 16px;"
                           " padding: 6px 12px; min-height: 20px; font-weight: 600; }"
                           " QPushButton:hover, QPushButton:focus { background: %4; }")
                .arg(emphasised ? fill.name(QColor::HexArgb) : QStringLiteral("transparent"), ink,
                     emphasised ? QStringLiteral("1px solid %1").arg(ink) : QStringLiteral("none"),
                     hover.name(QColor::HexArgb));
        // Setting even the same sheet styles the button again; refreshes come with every show.
        core::setStyleSheetIfChanged(button, sheet);
    }
}

} // namespace site_shell

#include "moc_site_desktop_navigation.cpp"
