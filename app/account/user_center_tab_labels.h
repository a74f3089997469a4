#pragma once

#include <QString>

class QObject;

namespace account {

// The label of a section of the centre in the language of context; an unknown id as it is.
QString userCenterTabLabel(const QObject *context, const QString &id);

} // namespace account
