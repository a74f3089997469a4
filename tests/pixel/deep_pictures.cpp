/*
 * Builds PNG and TIFF test pictures byte by byte from four quadrant colours, without holding the
 * uncompressed image in memory. Both writers prepare rows for the top and the bottom half and feed
 * them repeatedly to a Deflater, so the output stays small. The PNG goes out as a header chunk,
 * one zlib stream cut into IDAT chunks and an end chunk. The TIFF writes its strips first and its
 * directory last, because the directory needs their offsets and sizes.
 */
#include "deep_pictures.h"

#include <QtEndian>

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace pixel_test {

namespace {

constexpr int kBytesPerPixel = 8;

// The length counts the data alone, while the CRC covers type and data: for the 13-byte header the
// length is 13 and the CRC runs over 17 bytes.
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

// One zlib stream, fed a row at a time. Runs of one byte need only Z_RLE; repeated pixels need
// the default strategy.
class Deflater
{
public:
    explicit Deflater(int strategy = Z_RLE)
    {
        if (deflateInit2(&m_stream, 9, Z_DEFLATED, 15, 9, strategy) != Z_OK)
            throw std::runtime_error("deflateInit2");
    }
    ~Deflater() { deflateEnd(&m_stream); }

    void add(const std::vector<uchar> &bytes, int flush = Z_NO_FLUSH)
    {
        m_stream.next_in = const_cast<Bytef *>(bytes.data());
        m_stream.avail_in = uInt(bytes.size());
        int result = Z_OK;
        // A full output buffer means more may be waiting, so deflate is called again. With
        // Z_FINISH the loop goes on until Z_STREAM_END, as the stream is incomplete before that.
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

struct Pass
{
    int startX, startY, stepX, stepY;
};

// A filtered row of the quadrant colours between columns of one pass: filter 0 and the pixels.
std::vector<uchar> rawRow(int width, const Pass &pass, const QRgba64 &left, const QRgba64 &right)
{
    // The one zero byte is the filter type. With width 10 and the pass {4, 0, 8, 8} just column 4
    // follows, which makes 1 + 8 = 9 bytes, high byte of each channel first as PNG wants.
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

void appendLittle16(QByteArray &bytes, quint16 value)
{
    uchar number[2];
    qToLittleEndian<quint16>(value, number);
    bytes.append(reinterpret_cast<const char *>(number), 2);
}

void appendLittle32(QByteArray &bytes, quint32 value)
{
    uchar number[4];
    qToLittleEndian<quint32>(value, number);
    bytes.append(reinterpret_cast<const char *>(number), 4);
}

// One strip of rows in one colour pair, as 16-bit RGBA samples in the file's (little) byte order.
QByteArray deflatedStrip(int width, int rows, const QRgba64 &left, const QRgba64 &right)
{
    std::vector<uchar> row;
    for (int x = 0; x < width; ++x) {
        const QRgba64 &colour = x < width / 2 ? left : right;
        for (const quint16 value : {colour.red(), colour.green(), colour.blue(), colour.alpha()}) {
            row.push_back(uchar(value & 0xff));
            row.push_back(uchar(value >> 8));
        }
    }
    // A pixel repeats after 8 bytes; Z_RLE looks back one byte alone and would miss that.
    Deflater deflater(Z_DEFAULT_STRATEGY);
    for (int y = 0; y < rows; ++y)
        deflater.add(row);
    deflater.add({}, Z_FINISH);
    return deflater.compressed();
}

} // namespace

QByteArray deepTiff(int width, int height, const Quadrants &colours)
{
    // At most 100 rows go into a strip, and no strip may cross the middle: height 50 gives two
    // strips of 25, while heights 51 and 300 throw. Heights 0 and 1 give 0 rows, which the first
    // condition catches before the divisions by it.
    const int rowsPerStrip = std::min(100, height / 2);
    if (rowsPerStrip < 1 || (height / 2) % rowsPerStrip != 0 || height % rowsPerStrip != 0)
        throw std::invalid_argument("deepTiff: the halves must be whole strips");
    // Strips are independent streams, so one compressed strip for each half can be written as
    // often as needed.
    const QByteArray top = deflatedStrip(width, rowsPerStrip, colours[0], colours[1]);
    const QByteArray bottom = deflatedStrip(width, rowsPerStrip, colours[2], colours[3]);

    // The explicit length keeps the zero byte, at which a plain string would end.
    QByteArray tiff("II*\0", 4);
    appendLittle32(tiff, 0); // where the directory starts, filled in below
    QList<quint32> offsets;
    QList<quint32> counts;
    for (int y = 0; y < height; y += rowsPerStrip) {
        const QByteArray &strip = y < height / 2 ? top : bottom;
        offsets.append(quint32(tiff.size()));
        counts.append(quint32(strip.size()));
        tiff.append(strip);
    }
    const auto appendArray = [&tiff](const QList<quint32> &values) {
        const auto at = quint32(tiff.size());
        for (const quint32 value : values)
            appendLittle32(tiff, value);
        return at;
    };
    const quint32 offsetsAt = appendArray(offsets);
    const quint32 countsAt = appendArray(counts);
    // Four 16-bit numbers do not fit the 4-byte value field, so the entry holds their offset.
    const auto bitsAt = quint32(tiff.size());
    for (int channel = 0; channel < 4; ++channel)
        appendLittle16(tiff, 16);

    enum Type : quint16 { Short = 3, Long = 4 };
    struct Entry
    {
        quint16 tag;
        Type type;
        quint32 count;
        quint32 value;
    };
    const auto strips = quint32(offsets.size());
    // TIFF wants the tags in ascending order. strips is at least 2, as a strip is no taller than
    // half the picture, so both arrays do sit behind an offset.
    const Entry entries[] = {
        {256, Long, 1, quint32(width)},
        {257, Long, 1, quint32(height)},
        {258, Short, 4, bitsAt},
        {259, Short, 1, 8}, // deflate
        {262, Short, 1, 2}, // RGB
        {273, Long, strips, offsetsAt},
        {277, Short, 1, 4},
        {278, Long, 1, quint32(rowsPerStrip)},
        {279, Long, strips, countsAt},
        {284, Short, 1, 1}, // the samples of a pixel together
        {338, Short, 1, 2}, // unassociated alpha
    };
    const auto directoryAt = quint32(tiff.size());
    qToLittleEndian<quint32>(directoryAt, tiff.data() + 4);
    appendLittle16(tiff, quint16(std::size(entries)));
    for (const Entry &entry : entries) {
        appendLittle16(tiff, entry.tag);
        appendLittle16(tiff, entry.type);
        appendLittle32(tiff, entry.count);
        // A single value sits in the entry itself, left-aligned; more are found at the offset.
        if (entry.type == Short && entry.count == 1) {
            appendLittle16(tiff, quint16(entry.value));
            appendLittle16(tiff, 0);
        } else {
            appendLittle32(tiff, entry.value);
        }
    }
    appendLittle32(tiff, 0); // no further directory
    return tiff;
}

QByteArray deepPng(int width, int height, const Quadrants &colours, bool interlaced)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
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
        // A pass without pixels must add nothing, not even a filter byte; a 1 × 1 picture keeps
        // the first pass alone.
        if (pass.startX >= width || pass.startY >= height)
            continue;
        const std::vector<uchar> top = rawRow(width, pass, colours[0], colours[1]);
        const std::vector<uchar> bottom = rawRow(width, pass, colours[2], colours[3]);
        // A row equal to the one above goes out as filter 2 (up) with nothing but zeros.
        std::vector<uchar> same(top.size(), 0);
        same[0] = 2;
        // Starts anew for each pass, because the filter takes the row above a pass's first row as
        // zeros.
        const std::vector<uchar> *previous = nullptr;
        for (int y = pass.startY; y < height; y += pass.stepY) {
            const std::vector<uchar> *row = y < height / 2 ? &top : &bottom;
            // This compares addresses, not contents. At height 8 without interlacing, rows 0 and 4
            // go out in full and the other six as zeros under filter 2.
            deflater.add(row == previous ? same : *row);
            previous = row;
        }
    }
    deflater.add({}, Z_FINISH);

    // IDAT pieces of at most 1 MiB.
    const QByteArray data = deflater.compressed();
    for (qsizetype at = 0; at < data.size(); at += 1 << 20)
        appendChunk(png, "IDAT", data.mid(at, 1 << 20));
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace pixel_test
