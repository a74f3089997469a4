#pragma once

#include "core/json.h"

#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace admin {

class ManagementActions;
class ManagementState;

// What the panel bodies need of their page besides the state and the actions.
struct PanelContext
{
    ManagementState &state;
    ManagementActions &actions;
    std::function<void(const QString &path)> navigate;
    // Opens a file address of a row in the browser.
    std::function<void(const QString &link)> openLink;
    // The width the body may use.
    int width = 1000;
};

// A text button of the panels: disabled unless enabled, and while busy or loading.
QPushButton *panelButton(const PanelContext &context, const QString &text, const QString &name, bool enabled,
                         std::function<void()> action);

// The counters of object as wrapping cards ("metric-card", value label "metric-value").
QWidget *metricCards(const core::Json &object, int width);

// The list frame of a list panel: summary cards (content management), search row, status and
// category chips, one card per row ("row-card", property "itemId"), "暂无内容", the pager.
QWidget *listFrame(const PanelContext &context);

} // namespace admin
