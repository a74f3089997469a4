#pragma once

#include "core/json.h"
#include "pixel/pixel_snapshot.h"

#include <string>

// Accounts and drawings the pixel tests share.
namespace pixel_test {

inline core::Json siteUser(int id)
{
    return core::Json{{"id", id}, {"username", "user" + std::to_string(id)}, {"nickname", ""}, {"avatar", nullptr}};
}

// A 32 × 18 drawing with its first cells painted.
inline pixel::PixelSnapshot smallDrawing(int paintedCells)
{
    QList<int> cells(32 * 18, -1);
    for (int i = 0; i < paintedCells; ++i)
        cells[i] = 1;
    return pixel::PixelSnapshot(32, 18, cells, {"#000000", "#ff0000"}, "#ffffff");
}

// A drawing as the site stores it, one cell painted.
inline core::Json artwork(const std::string &title)
{
    core::Json work = smallDrawing(1).toJson();
    work["title"] = title;
    work["description"] = "描述";
    return work;
}

} // namespace pixel_test
