#pragma once

#include <QString>

class QObject;

namespace account {

// A text of the user centre in the language of context's locale scope: that language's entry,
// else the Chinese one, else the key itself.
QString userCenterCopy(const QObject *context, const QString &key);
QString userCenterCopyIn(const QString &language, const QString &key);

// The label of a section of the centre in the language of context.
QString userCenterTabLabel(const QObject *context, const QString &id);

} // namespace account
