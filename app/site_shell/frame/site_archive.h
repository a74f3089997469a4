#pragma once

#include <QString>

#include <optional>

namespace site_shell {

// The wiki pictures the application ships in place of the site's copies.
struct SiteArchive
{
    // "assets/images/" and the part after "/assets/images/" with every "/" made "_", for a
    // wiki picture path of plain segments with a picture extension; none for anything else.
    static std::optional<QString> imageAsset(const QString &path);
};

} // namespace site_shell
