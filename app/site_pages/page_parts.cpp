/*
 * Makes the plain parts that page forms share, namely literal text, button rows, a running bar and
 * a labelled check box, and scrolls a shell to a widget. The makers return widgets without a
 * parent, so the layout they are added to takes them over.
 */
#include "site_pages/page_parts.h"

#include "core/appearance/flow_layout.h"
#include "site_pages/page_blocks.h"
#include "site_shell/label_toggles_box.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/site_labels.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace site_pages {

site_shell::SiteLabel *pageText(const QString &text, site_shell::SiteLabel::Tone tone, qreal pixelSize, int weight,
                                  bool selectable)
{
    site_shell::SiteLabel *label = site_shell::givenLabel(text, tone, pixelSize, weight);
    // Stops the label from guessing the format: text that looks like markup is shown character by
    // character.
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QWidget *buttonRow(const QList<QWidget *> &widgets, int spacing)
{
    core::FlowLayout *layout = nullptr;
    QWidget *row = wrapRow(&layout, spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return row;
}

QProgressBar *progressLine(const QString &name)
{
    auto *bar = new QProgressBar;
    bar->setObjectName(name);
    // An empty range puts QProgressBar in its busy state, moving without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

QWidget *checkRow(const QString &text, const QString &name)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *box = new QCheckBox;
    box->setObjectName(name);
    box->setAccessibleName(text);
    box->setCursor(Qt::PointingHandCursor);
    auto *label = pageText(text);
    label->setObjectName(name + QStringLiteral("-label"));
    site_shell::letLabelToggleBox(label, box);
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

void scrollIntoView(site_shell::NativeSiteShell *shell, QWidget *target, qreal alignment)
{
    QScrollArea *area = shell ? shell->scrollArea() : nullptr;
    // mapTo needs a real ancestor, so a target outside the scrolled widget is ignored, as is a
    // null shell or target.
    if (!area || !target || !area->widget() || !area->widget()->isAncestorOf(target))
        return;
    const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
    QScrollBar *bar = area->verticalScrollBar();
    // With a viewport 800 high, alignment 0.25 and a top at 1000, wanted is 1000 - 200 = 800. A
    // top at 50 gives -150, which the clamp raises to the bar's minimum.
    const int wanted = top - int(alignment * area->viewport()->height());
    bar->setValue(std::clamp(wanted, bar->minimum(), bar->maximum()));
}

} // namespace site_pages
