#pragma once

#include "site_shell/site_label.h"

#include <QList>
#include <QString>

class QCheckBox;
class QProgressBar;
class QWidget;

namespace site_shell {
class NativeSiteShell;
}

namespace site_pages {

// A wrapping text shown as it stands (no catalogue lookup), optionally selectable.
site_shell::SiteLabel *pageText(const QString &text, site_shell::SiteLabel::Tone tone = site_shell::SiteLabel::Tone::Ink,
                                  qreal pixelSize = 14, int weight = QFont::Normal, bool selectable = false);
// Widgets side by side from the left, spacing apart, wrapping to the next line when narrow.
QWidget *buttonRow(const QList<QWidget *> &widgets, int spacing = 12);
// The thin running bar under a form while it works.
QProgressBar *progressLine(const QString &name);
// A check box named name with a wrapping label beside it (a click on the label toggles it); the
// row is the box's parent, found again with findChild.
QWidget *checkRow(const QString &text, const QString &name);
// Scrolls the shell so that target's top sits alignment of the visible height below the top edge.
void scrollIntoView(site_shell::NativeSiteShell *shell, QWidget *target, qreal alignment);

} // namespace site_pages
