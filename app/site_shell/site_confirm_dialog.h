#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QDialog;
class QVBoxLayout;

namespace site_shell {

// "取消" and the confirming button okText at the foot of dialog's layout, then the dialog opens
// (modal); "取消" rejects, the other accepts.
void addDialogButtons(QDialog *dialog, QVBoxLayout *layout, const QString &cancelName, const QString &okText,
                      const QString &okName);

// The yes-or-no dialog over parent ("site-confirm"): true only for "确认"; closing it counts as
// no. The dialog is deleted once answered.
QCoro::Task<bool> confirmDialog(QWidget *parent, QString title, QString message);

} // namespace site_shell
