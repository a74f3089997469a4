#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QBoxLayout;
class QLayout;
class QWidget;

namespace account {

// The heading of a content panel: the title at 21 (translated unless told not to), an optional
// muted subtitle, the icon in the accent colour at the right, then a divider.
QWidget *sectionHeading(const QString &title, const QString &icon, const QString &subtitle = {},
                        bool translate = true);

// A thin line across.
QWidget *divider();

// The message editor over parent: the text to save, or none when cancelled. Every change of the
// text is reported.
QCoro::Task<std::optional<QString>> messageEditDialog(QWidget *parent, QString text,
                                                      std::function<void(const QString &)> changed);

} // namespace account
