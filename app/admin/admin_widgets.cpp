/*
 * Builds small widgets for the administration panels; they are returned without a parent, so the
 * caller has to place or delete them.
 */
#include "admin/admin_widgets.h"

#include "core/appearance/flow_layout.h"

#include <QLineEdit>

namespace admin {

site_shell::SiteLabel *adminLine(const QString &text, site_shell::SiteLabel::Tone tone, qreal pixelSize, int weight)
{
    auto *label = new site_shell::SiteLabel(text, tone, pixelSize, weight);
    label->setTranslate(false);
    // Without this, QLabel's automatic detection could render text containing tags such as "<b>"
    // as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLineEdit *adminField(const QString &label, const QString &name, int maxLength)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(label);
    edit->setAccessibleName(label);
    // QLineEdit cuts longer text off at this limit.
    edit->setMaxLength(maxLength);
    return edit;
}

QWidget *flowRow(const QList<QWidget *> &widgets, int spacing)
{
    auto *holder = new QWidget;
    auto *layout = new core::FlowLayout(holder, spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return holder;
}

} // namespace admin
