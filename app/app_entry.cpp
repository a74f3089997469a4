#include "app_entry.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

extern "C" Q_DECL_EXPORT int orvessa_app_main(QWidget *host)
{
    // The room and the site's screens attach here as they are built; until then the window says
    // plainly that there is nothing to use yet.
    auto *layout = new QVBoxLayout(host);
    auto *label = new QLabel(QStringLiteral("汐珀空间\n\nThe room is not available in this build yet."), host);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return 0;
}
