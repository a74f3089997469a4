/*
 * Builds the small widgets and layouts that administration panels are assembled from, and holds
 * their common check on replies. The builders return widgets without a parent, so the caller takes
 * them over by adding them to a layout. addActionState() keeps no state: it reads the runner at
 * the moment of the call, so a panel has to call it again after each changed().
 */
#include "payments/admin_panel_parts.h"

#include "core/appearance/flow_layout.h"
#include "core/failures.h"
#include "payments/admin_action_runner.h"
#include "site_shell/site_labels.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace payments {

using site_shell::SiteLabel;

QVBoxLayout *adminColumn(QWidget *widget, int spacing)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QComboBox *adminSelector(const QString &name)
{
    auto *selector = new QComboBox;
    selector->setObjectName(name);
    selector->setMinimumWidth(220);
    selector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return selector;
}

QWidget *adminButtonRow()
{
    auto *row = new QWidget;
    // The layout is reached again through row->layout(), which is how callers add their buttons.
    new core::FlowLayout(row, 8);
    return row;
}

QWidget *adminField(const QString &caption, bool decimal, QLineEdit *&edit)
{
    auto *box = new QWidget;
    QVBoxLayout *layout = adminColumn(box, 4);
    layout->addWidget(site_shell::wrappedLabel(caption, SiteLabel::Tone::Muted, 13));
    // Whatever edit pointed to before is overwritten. The field belongs to the returned box once
    // it is in the layout, so the caller must not delete it separately.
    edit = new QLineEdit;
    // This hint steers input methods such as on-screen keyboards. It installs no validator, so the
    // text still has to be checked when it is used.
    if (decimal)
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(edit);
    return box;
}

QWidget *adminSwitchRow(QAbstractButton *toggle, const QString &caption)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toggle);
    layout->addWidget(site_shell::wrappedLabel(caption), 1);
    return row;
}

QLineEdit *adminSecretField(const QString &hint)
{
    auto *edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(hint);
    edit->setCompleter(nullptr);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setDragEnabled(false);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                              | Qt::ImhNoAutoUppercase);
    // 8226 is the decimal code of the bullet, U+2022.
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    return edit;
}

void requireReplyObject(const core::Json &reply)
{
    if (!reply.is_object())
        throw core::FormatError(QStringLiteral("administration reply is not an object"));
}

void addActionState(QVBoxLayout *layout, const AdminActionRunner &runner)
{
    if (runner.isBusy()) {
        auto *bar = new QProgressBar;
        // Equal minimum and maximum of 0 turn the bar into a moving busy indicator, as no progress
        // figure is known.
        bar->setRange(0, 0);
        bar->setMaximumHeight(3);
        bar->setTextVisible(false);
        layout->addWidget(bar);
    }
    if (!runner.error().isEmpty()) {
        SiteLabel *error = site_shell::wrappedLabel(runner.error(), SiteLabel::Tone::Error, 14, QFont::Normal, false);
        error->setObjectName(QStringLiteral("admin-error"));
        layout->addWidget(error);
    }
    if (!runner.notice().isEmpty()) {
        SiteLabel *notice = site_shell::wrappedLabel(runner.notice(), SiteLabel::Tone::Ink, 14, QFont::Normal, false);
        notice->setObjectName(QStringLiteral("admin-notice"));
        layout->addWidget(notice);
    }
}

} // namespace payments
