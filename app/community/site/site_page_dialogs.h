#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace community {

class SitePageState;

// Saves the trimmed text; true when it was stored.
using SiteTextSave = std::function<QCoro::Task<bool>(QString text)>;

// The page's text editor: a modal dialog over the page that a click beside it does not close.
// What is typed is kept as the device draft "editor:" + scope + ":" + key (written in order,
// never awaited) until a save succeeds; reopening the editor for the same account and key
// restores it. Completes once the dialog closed and the page reloaded.
QCoro::Task<void> editText(SitePageState &page, QWidget *host, QString key, QString title, QString initial,
                           SiteTextSave save, int maxLength = 4000);

// "确认操作" with message: true only for "确认"; closing it any other way is false.
QCoro::Task<bool> confirm(QWidget *host, QString message);

} // namespace community
