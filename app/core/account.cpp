/*
 * Chooses the name to show for a user, from an Account or a site payload, and checks a chosen
 * nickname. A name of white space alone counts as missing throughout.
 */
#include "core/account.h"

#include "core/text_measure.h"

namespace core {

QString Account::displayName() const
{
    return trimmedWhiteSpace(nickname).isEmpty() ? username : nickname;
}

QString userDisplayName(const Json &user, const QString &prefix, const QString &fallback)
{
    std::vector<std::string> keys;
    if (prefix.isEmpty()) {
        keys = {"nickname", "username"};
    } else {
        const std::string p = toUtf8(prefix);
        // The prefix "author" tries author_nickname, author_username, then author. The first text
        // that is not blank wins and is returned trimmed, unlike in displayName().
        keys = {p + "_nickname", p + "_username", p};
    }
    for (const std::string &key : keys) {
        const Json &value = jsonMember(user, key);
        const QString text = trimmedWhiteSpace(jsonScalarText(value));
        if (!text.isEmpty())
            return text;
    }
    return fallback;
}

std::optional<QString> nicknameError(const QString &nickname)
{
    const QString lengthError = QStringLiteral("昵称应为 1 至 32 个字符");
    const QString name = trimmedWhiteSpace(nickname);
    // Counts code points after trimming, so a character stored as a surrogate pair counts once.
    if (name.isEmpty() || codePointCount(name) > 32)
        return lengthError;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A proper pair is skipped whole, so a surrogate that reaches the test below is unpaired.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return QStringLiteral("昵称包含无效字符");
    }
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Covers the control characters and the bidirectional formatting ones, which could reorder
        // the text around the name.
        if (u <= 0x1F || (u >= 0x7F && u <= 0x9F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            return QStringLiteral("昵称不能包含控制字符");
    }
    return std::nullopt;
}

} // namespace core
