#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace core {
class Session;
}

namespace shell {

// Follows a site link from the page that holds context: a native path opens its page (a room
// path goes back to the room already open, when there is one), any other http or https link opens
// in the system browser. Never fails: a link it cannot open leaves the notice "暂时无法打开此链接",
// a browser that does not open "暂时无法打开网站", while context still exists.
QCoro::Task<void> navigateSite(QWidget *context, const core::Session &session, QString link,
                               bool replace = false);

} // namespace shell
