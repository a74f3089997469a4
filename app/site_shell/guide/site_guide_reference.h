#pragma once

#include "core/json.h"

#include <QString>

namespace site_shell {

// The guide assistant's built-in data: its interface texts in three languages, the help
// entries, the pet's animation sequences and the system prompt of its model requests. Decoded
// once, on first use; nothing writes to it.
class SiteGuideReference
{
public:
    // The whole document ({"copy", "guides", "sequences", "prompts"}).
    static const core::Json &data();
    // The interface texts of language, or of "zh" when it has none; an object in every case.
    static core::Json copy(const QString &language);
    // The route name of a site path: "access" for "/", "roomSettings", "galleryManage",
    // "articleDetail" and the like, else its first segment.
    static QString routeName(const QString &path);
    // All eight help entries, those of the path's route first, each group in document order.
    static core::Json guides(const QString &path);
    // The system prompt in language ("zh" when it has none) for a route name.
    static QString systemPrompt(const QString &language, const QString &routeName);
    // The pet's named sequences ({"frames", "durations", "loops"}), "idle" first.
    static const core::Json &sequences();
};

} // namespace site_shell
