#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace admin {

struct FormEntry
{
    QString label;
    QString text;
};
// The entered texts by label, untrimmed.
using FormValues = QMap<QString, QString>;

// How the management page asks its user; tests and the page fill it.
struct ManagementDialogs
{
    // true only for "确认".
    std::function<QCoro::Task<bool>(QString title, QString text)> confirm;
    // The values, or none when cancelled or closed.
    std::function<QCoro::Task<std::optional<FormValues>>(QString title, QList<FormEntry> entries, QStringList secrets)> form;
    // A text the user reads and closes ("关闭"); completes when closed.
    std::function<QCoro::Task<void>(QString title, QString text)> report;
};

// A dialog of labelled fields over parent ("management-form"; fields named "form-field-<n>"):
// labels in secrets are hidden, labels containing "描述" get three lines. "保存" gives the
// values, "取消" or closing gives none; the dialog and its fields are deleted when it closes.
QCoro::Task<std::optional<FormValues>> formDialog(QWidget *parent, QString title, QList<FormEntry> entries,
                                                  QStringList secrets);
// A read-only scrollable text with "关闭" ("management-report").
QCoro::Task<void> reportDialog(QWidget *parent, QString title, QString text);

// The page's dialogs over parent.
ManagementDialogs managementDialogs(QWidget *parent);

} // namespace admin
