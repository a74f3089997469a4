#include "snack_bar_host.h"

#include <QWidget>

namespace core {

SnackBarHost *SnackBarHost::find(QWidget *context)
{
    for (QWidget *widget = context; widget; widget = widget->parentWidget()) {
        if (auto *host = dynamic_cast<SnackBarHost *>(widget))
            return host;
    }
    return nullptr;
}

} // namespace core
