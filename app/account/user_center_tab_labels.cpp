/*
 * Maps the section ids of the user centre to translation keys and has core::siteTr turn the key
 * into a label. An id is either a tab name or a route path such as /attachments; one table serves
 * both.
 */
#include "account/user_center_tab_labels.h"

#include "core/appearance/locale_controller.h"

#include <QHash>

namespace account {

QString userCenterTabLabel(const QObject *context, const QString &id)
{
    // Built once, on the first call. It holds keys rather than finished labels, so the language is
    // settled on each call.
    static const QHash<QString, QString> keys = {{QStringLiteral("profile"), QStringLiteral("ucProfile")},
                                                 {QStringLiteral("security"), QStringLiteral("ucSecurity")},
                                                 {QStringLiteral("articles"), QStringLiteral("ucArticlesTab")},
                                                 {QStringLiteral("messages"), QStringLiteral("userCenter.messages")},
                                                 {QStringLiteral("bookmarks"), QStringLiteral("userCenter.bookmarks")},
                                                 {QStringLiteral("pixel"), QStringLiteral("userCenter.pixels")},
                                                 {QStringLiteral("/gallery/manage"), QStringLiteral("userCenter.gallery")},
                                                 {QStringLiteral("/attachments"), QStringLiteral("userCenter.attachments")}};
    // One lookup both tests and reads: "profile" gives ucProfile, while an id outside the table
    // comes back untranslated.
    const auto key = keys.constFind(id);
    return key == keys.constEnd() ? id : core::siteTr(context, *key);
}

} // namespace account
