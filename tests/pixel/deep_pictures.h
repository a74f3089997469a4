#pragma once

#include <QByteArray>
#include <QRgba64>

#include <array>

namespace pixel_test {

// The four colours of a picture split into quadrants: top left, top right, bottom left, bottom
// right (the right and bottom halves start at width / 2 and height / 2).
using Quadrants = std::array<QRgba64, 4>;

// A PNG of 16 bits per channel, RGBA, written row by row: a 10,000 × 10,000 picture takes little
// memory to make and stays under 1 MB. interlaced writes it in the seven passes of Adam7.
QByteArray deepPng(int width, int height, const Quadrants &colours, bool interlaced = false);
// The same as a TIFF with deflated strips and unassociated alpha. height / 2 must be a multiple
// of 100 or less than 100.
QByteArray deepTiff(int width, int height, const Quadrants &colours);

} // namespace pixel_test
