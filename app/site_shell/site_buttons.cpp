#include "site_shell/site_buttons.h"

#include "core/appearance/site_palette.h"

#include <QPushButton>

namespace site_shell {

QString siteButtonStyle(SiteButtonKind kind, const core::SitePalette &palette)
{
    switch (kind) {
    case SiteButtonKind::Filled:
        return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                              " padding: 8px 14px; }"
                              "QPushButton:disabled { background: %2; color: %3; }")
            .arg(palette.primary().name(), palette.soft().name(), palette.muted().name());
    case SiteButtonKind::Outlined:
        return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                              " border-radius: 12px; padding: 7px 14px; }"
                              "QPushButton:disabled { color: %3; }")
            .arg(palette.ink().name(), palette.line().name(), palette.muted().name());
    case SiteButtonKind::Text:
        break;
    }
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 4px 6px; }"
                          "QPushButton:hover { text-decoration: underline; }"
                          "QPushButton:disabled { color: %2; }")
        .arg(palette.accent().name(), palette.muted().name());
}

QPushButton *siteButton(const QString &text, SiteButtonKind kind, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (!name.isEmpty())
        button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(siteButtonStyle(kind, core::SitePalette::of(parent)));
    return button;
}

} // namespace site_shell
