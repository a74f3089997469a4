/*
 * Writes a 16-bit RGBA PNG of four coloured quadrants, straight or in up to seven interlaced
 * passes. deepPng() prepares two rows for each pass, sends every line, or a row of zeros in its
 * place, through a single Deflater, and wraps the finished stream in chunks. The stream has to be
 * closed with Z_FINISH before compressed() is read.
 */
#include "deep_png.h"

#include <QtEndian>

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace pixel_test {

namespace {

constexpr int kBytesPerPixel = 8;

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    QByteArray body = QByteArray(type, 4) + data;
    uchar number[4];
    qToBigEndian<quint32>(quint32(data.size()), number);
    png.append(reinterpret_cast<const char *>(number), 4);
    png.append(body);
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), number);
    png.append(reinterpret_cast<const char *>(number), 4);
}

// One zlib stream for all IDAT data, fed a row at a time.
class Deflater
{
public:
    Deflater()
    {
        // Z_RLE searches for runs of one byte, which is what the repeated rows consist of after
        // filtering.
        if (deflateInit2(&m_stream, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK)
            throw std::runtime_error("deflateInit2");
    }
    ~Deflater() { deflateEnd(&m_stream); }

    void add(const std::vector<uchar> &bytes, int flush = Z_NO_FLUSH)
    {
        m_stream.next_in = const_cast<Bytef *>(bytes.data());
        m_stream.avail_in = uInt(bytes.size());
        int result = Z_OK;
        // Repeats while the buffer comes back full, since output may still be held in the stream;
        // finishing also needs Z_STREAM_END.
        do {
            uchar out[1 << 16];
            m_stream.next_out = out;
            m_stream.avail_out = sizeof out;
            result = deflate(&m_stream, flush);
            m_compressed.append(reinterpret_cast<const char *>(out), qsizetype(sizeof out - m_stream.avail_out));
        } while (m_stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
    QByteArray compressed() const { return m_compressed; }

private:
    z_stream m_stream{};
    QByteArray m_compressed;
};

// Picks the pixels of one pass: columns startX, startX + stepX and so on, and rows likewise.
struct Pass
{
    int startX, startY, stepX, stepY;
};

// A filtered row of the quadrant colours between columns of one pass: filter 0 and the pixels.
std::vector<uchar> rawRow(int width, const Pass &pass, const QRgba64 &left, const QRgba64 &right)
{
    // Starts with the filter byte 0; each pixel adds 8 bytes, so a row of 3 pixels has 25.
    std::vector<uchar> row(1);
    for (int x = pass.startX; x < width; x += pass.stepX) {
        const QRgba64 &colour = x < width / 2 ? left : right;
        for (const quint16 value : {colour.red(), colour.green(), colour.blue(), colour.alpha()}) {
            row.push_back(uchar(value >> 8));
            row.push_back(uchar(value & 0xff));
        }
    }
    return row;
}

} // namespace

QByteArray deepPng(int width, int height, const Quadrants &colours, bool interlaced)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Bytes 10 and 11 stay 0, the one compression and the one filter method PNG defines.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 16; // bits per channel
    header[9] = 6;  // RGBA
    header[12] = interlaced ? 1 : 0;
    appendChunk(png, "IHDR", header);

    const std::vector<Pass> passes = interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                                : std::vector<Pass>{{0, 0, 1, 1}};
    Deflater deflater;
    for (const Pass &pass : passes) {
        // An interlaced 3 × 3 picture has no column 4 and no row 4, so the second and third passes
        // are left out whole, filter bytes included.
        if (pass.startX >= width || pass.startY >= height)
            continue;
        const std::vector<uchar> top = rawRow(width, pass, colours[0], colours[1]);
        const std::vector<uchar> bottom = rawRow(width, pass, colours[2], colours[3]);
        // A row equal to the one above goes out as filter 2 (up) with nothing but zeros.
        std::vector<uchar> same(top.size(), 0);
        same[0] = 2;
        // Null matches neither row, so the first line of a pass is written in full, as its filter
        // has nothing above it to copy.
        const std::vector<uchar> *previous = nullptr;
        for (int y = pass.startY; y < height; y += pass.stepY) {
            const std::vector<uchar> *row = y < height / 2 ? &top : &bottom;
            deflater.add(row == previous ? same : *row);
            previous = row;
        }
    }
    deflater.add({}, Z_FINISH);

    // IDAT pieces of at most 1 MiB.
    const QByteArray data = deflater.compressed();
    // Readers join the IDAT pieces again, so a cut may fall anywhere; 2.5 MiB make three chunks.
    for (qsizetype at = 0; at < data.size(); at += 1 << 20)
        appendChunk(png, "IDAT", data.mid(at, 1 << 20));
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace pixel_test
