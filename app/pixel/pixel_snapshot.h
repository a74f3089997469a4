#pragma once

#include "core/json.h"

#include <QImage>
#include <QList>
#include <QStringList>

#include <array>
#include <memory>
#include <mutex>

namespace pixel {

struct CanvasSize
{
    int width = 0;
    int height = 0;
    bool operator==(const CanvasSize &) const = default;
};

// The only sizes a drawing may have; the last is the default.
inline constexpr std::array<CanvasSize, 7> kCanvasSizes = {
    CanvasSize{32, 18}, {48, 27}, {64, 36}, {96, 54}, {128, 72}, {160, 90}, {192, 108}};
inline constexpr CanvasSize kDefaultSize = kCanvasSizes.back();
inline constexpr int kMaxPalette = 64;

bool isCanvasSize(int width, int height);
const QStringList &defaultPalette();

// An immutable drawing: cells row-major, -1 for background, any other value a palette index.
// Copies share one body, so a snapshot's identity is its body.
class PixelSnapshot
{
public:
    PixelSnapshot(int width, int height, QList<int> pixels, QStringList palette, QString background);

    int width() const { return d->width; }
    int height() const { return d->height; }
    const QList<int> &pixels() const { return d->pixels; }
    const QStringList &palette() const { return d->palette; }
    const QString &backgroundColor() const { return d->background; }

    bool isSame(const PixelSnapshot &other) const { return d == other.d; }

    core::Json toJson() const;
    // Throws core::ApiFailure "画布尺寸不兼容", "调色板格式不正确" or "像素数据格式不正确".
    static PixelSnapshot fromJson(const core::Json &object);

    // One image pixel per cell, opaque: the palette colour, or the background colour for
    // background cells and values outside the palette. Built once per body, on first use.
    const QImage &cellImage() const;

private:
    struct Data
    {
        int width = 0;
        int height = 0;
        QList<int> pixels;
        QStringList palette;
        QString background;
        mutable std::once_flag imageOnce;
        mutable QImage image;
    };

    std::shared_ptr<const Data> d;
};

} // namespace pixel
