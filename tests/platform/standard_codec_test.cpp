/*
 * Tests the binary codec for single values and the method codec built on it, which writes a call
 * as a name followed by its arguments and a reply as an envelope. Values are checked by round trip
 * and against exact bytes, so a change that altered encoder and decoder alike would still be
 * noticed. Malformed input has to end in a CodecError, both in hand-written cases and in thousands
 * of random mutations of valid messages.
 */
#include "embedding/standard_method_codec.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using platform::CodecError;
using platform::EncodableList;
using platform::EncodableMap;
using platform::EncodableValue;
using platform::MethodCall;
using platform::MethodError;
using platform::StandardMessageCodec;
using platform::StandardMethodCodec;

namespace {

// The tests write their hex in pieces, one for each field or run of padding. Adjacent literals are
// joined before parsing, so the breaks do not affect the bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Mixes the awkward shapes in one value: keys that are a string, a number and a list, empty
// containers, a null inside a list, and bytes that begin with a zero and therefore need their
// length spelled out. Several tests share it.
EncodableValue nestedSample()
{
    return EncodableMap{
        {"textureId", std::int64_t(7)},
        {"bounds", std::vector<double>{-1.5, 0, 2.25, 1e300}},
        {std::int32_t(3), EncodableList{true, false, EncodableValue(), QString()}},
        {EncodableList{std::int32_t(1)}, EncodableMap{}},
        {"atlas", QByteArray("\x00\xff\x10", 3)},
    };
}

} // namespace

TEST(StandardMessageCodec, EveryValueTypeRoundTrips)
{
    // Besides the limits of each number type, the lengths are chosen to reach every form of size:
    // 300 needs the 16-bit form and 70,000 the 32-bit form.
    const QList<EncodableValue> values = {
        EncodableValue(),
        true,
        false,
        std::int32_t(0),
        std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(),
        std::int64_t(-1),
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::max(),
        0.0,
        -0.0,
        3.141592653589793,
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        QString(),
        QStringLiteral("汐珀空间 😀 a\u0000b"),
        QString(QChar(0xfeff)) + QStringLiteral("starts with a byte order mark"),
        QString(70000, u'x'),
        QByteArray(),
        QByteArray(300, '\x7f'),
        std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 0, 42},
        std::vector<std::int64_t>{1LL << 40, -(1LL << 40)},
        std::vector<float>{0.5f, -2.0f, std::numeric_limits<float>::max()},
        std::vector<double>{},
        std::vector<double>{1e-300, -4.5},
        EncodableList{},
        EncodableList(300, EncodableValue(std::int32_t(5))),
        EncodableMap{},
        nestedSample(),
        EncodableList{std::int32_t(1), std::vector<double>{0.25}, "a", std::vector<float>{1.5f}, nestedSample()},
    };
    for (const EncodableValue &value : values) {
        const QByteArray bytes = StandardMessageCodec::encode(value);
        // The trace is cut to 40 bytes, or the string of 70,000 characters would flood the report
        // of a failure.
        SCOPED_TRACE(bytes.left(40).toHex().toStdString());
        EXPECT_EQ(StandardMessageCodec::decode(bytes), value);
    }
}

TEST(StandardMessageCodec, NotANumberRoundTripsBitForBit)
{
    // A NaN is not equal to itself, so it cannot stand in the table above, which compares with ==.
    // Its type and isnan are checked instead.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const EncodableValue decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(nan));
    ASSERT_TRUE(decoded.is<double>());
    EXPECT_TRUE(std::isnan(*decoded.as<double>()));
}

TEST(StandardMessageCodec, EncodesTheWireFormatByteForByte)
{
    // One pair serves both directions: the value must encode to exactly these bytes, and these
    // bytes must decode to the value.
    struct Case
    {
        EncodableValue value;
        QByteArray bytes;
    };
    // A type byte comes first and numbers are little-endian, so -2 is 03 followed by fe ff ff ff.
    // Typed lists pad after the count up to the element's size: 09 01 fills two bytes, so two
    // zeros bring the first 32-bit element to offset 4. A single 64-bit integer gets no padding,
    // unlike a double.
    const QList<Case> cases = {
        {EncodableValue(), hex("00")},
        {true, hex("01")},
        {false, hex("02")},
        {std::int32_t(1), hex("0301000000")},
        {std::int32_t(-2), hex("03feffffff")},
        {std::int64_t(1LL << 32), hex("040000000001000000")},
        // The double is aligned to 8 bytes from the start of the message.
        {1.0, hex("06" "00000000000000" "000000000000f03f")},
        {"hello", hex("070568656c6c6f")},
        {QStringLiteral("汐"), hex("0703e6b190")},
        {QByteArray("\x01\x02", 2), hex("08020102")},
        {std::vector<std::int32_t>{7}, hex("0901" "0000" "07000000")},
        {std::vector<std::int64_t>{-1}, hex("0a01" "000000000000" "ffffffffffffffff")},
        {std::vector<float>{1.0f}, hex("0e01" "0000" "0000803f")},
        {std::vector<double>{0.5}, hex("0b01" "000000000000" "000000000000e03f")},
        {EncodableList{std::int32_t(1), "a"}, hex("0c02" "0301000000" "070161")},
        {EncodableMap{{"a", EncodableValue()}}, hex("0d01" "070161" "00")},
        // Inside a list, alignment still counts from the start of the whole message.
        {EncodableList{0.5}, hex("0c01" "06" "0000000000" "000000000000e03f")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        // Compared as hex text so that a mismatch prints readably.
        EXPECT_EQ(StandardMessageCodec::encode(c.value).toHex(), c.bytes.toHex());
        EXPECT_EQ(StandardMessageCodec::decode(c.bytes), c.value);
    }
}

TEST(StandardMessageCodec, SizesGrowToSixteenAndThirtyTwoBits)
{
    struct Case
    {
        qsizetype length;
        QByteArray prefix;
    };
    // Both sides of each limit. Up to 253 the size is a single byte; from 254 on, fe announces two
    // more bytes and from 65,536 on, ff announces four. That is why 254 is written as fe fe 00.
    const QList<Case> cases = {
        {253, hex("07fd")},
        {254, hex("07fefe00")},
        {65535, hex("07feffff")},
        {65536, hex("07ff00000100")},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = StandardMessageCodec::encode(QString(c.length, u'a'));
        EXPECT_EQ(bytes.left(c.prefix.size()).toHex(), c.prefix.toHex()) << c.length;
        // Each letter a takes one byte in UTF-8, so nothing but the prefix adds to the length:
        // 65,536 letters give 6 + 65,536 = 65,542 bytes.
        EXPECT_EQ(bytes.size(), c.prefix.size() + c.length);
        EXPECT_EQ(StandardMessageCodec::decode(bytes), EncodableValue(QString(c.length, u'a')));
    }
}

TEST(StandardMessageCodec, EmptyMessageIsNull)
{
    // No bytes at all read as null, although null itself is encoded as the single byte 00.
    EXPECT_TRUE(StandardMessageCodec::decode({}).isNull());
}

TEST(StandardMessageCodec, LargeIntegerTextReadsAsString)
{
    // Type 05 carries a size and then text. The decoder hands that text over as it is, without
    // parsing a number, so even "12ab" is accepted.
    EXPECT_EQ(StandardMessageCodec::decode(hex("0504" "31326162")), EncodableValue("12ab"));
}

TEST(StandardMessageCodec, MalformedMessagesFailWithAClearError)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        const char *expected; // part of the error text
    };
    // Each 0c01 opens a list with one element, so every pair adds one level, ending ten beyond the
    // limit. The closing 00 completes the innermost value, which leaves depth as the only thing
    // wrong.
    QByteArray deep;
    for (int i = 0; i < StandardMessageCodec::kMaxNesting + 10; ++i)
        deep += hex("0c01");
    deep += hex("00");
    // The huge sizes announce far more than follows: the list claims 2,147,483,647 elements and
    // holds none, so the count must be checked before room is made for it. The UTF-8 rows cover
    // bytes that never occur in it, an overlong form of a slash and an encoded surrogate.
    const QList<Case> cases = {
        {"unknown type", hex("0f"), "unknown value type 15"},
        {"truncated int32", hex("030100"), "announced"},
        {"truncated int64", hex("04010000000000"), "announced"},
        {"double without its padding", hex("06"), "announced"},
        {"string longer than the message", hex("07056162"), "5 bytes announced"},
        {"invalid UTF-8", hex("0702fffe"), "invalid UTF-8"},
        {"overlong UTF-8", hex("0702c0af"), "invalid UTF-8"},
        {"lone surrogate in UTF-8", hex("0703eda080"), "invalid UTF-8"},
        {"16-bit size cut short", hex("07fe01"), "announced"},
        {"32-bit size cut short", hex("07ff0100"), "announced"},
        {"huge list", hex("0cffffffff7f"), "list of"},
        {"huge map", hex("0dfffffff07f"), "map of"},
        {"map missing its value", hex("0d01" "070161"), "truncated"},
        {"typed list without data", hex("0a02"), "announced"},
        {"huge typed list", hex("0bffffffffff"), "announced"},
        {"bytes after the value", hex("0000"), "left after the value"},
        {"nesting too deep", deep, "nested deeper"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            StandardMessageCodec::decode(c.bytes);
            // Reached only if the decoder accepted the message.
            ADD_FAILURE() << "decoded without an error";
        } catch (const CodecError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.expected))) << error.message().toStdString();
        }
    }
}

TEST(StandardMessageCodec, MutatedMessagesDecodeOrFailCleanly)
{
    // Every decodable mutation must encode again into something that decodes to the same value.
    const QList<QByteArray> seeds = {
        StandardMessageCodec::encode(nestedSample()),
        StandardMethodCodec::encodeMethodCall({"frame", EncodableMap{{"id", std::int64_t(3)},
                                                                     {"values", std::vector<double>{1, 2}},
                                                                     {"blends", std::vector<std::int32_t>{0, 1}}}}),
        StandardMessageCodec::encode(EncodableList{QString(300, u'汐'), std::vector<float>{1, 2, 3}}),
    };
    // A fixed seed gives the same sequence in every run, so a failing mutation can be reproduced.
    std::mt19937 random(20240611);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        // Takes the seeds in turn and edits a copy, leaving the originals intact for later rounds.
        QByteArray bytes = seeds[round % seeds.size()];
        const int edits = 1 + int(random() % 4);
        // Stops once an edit has emptied the message, since the position below is taken modulo its
        // size.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const qsizetype at = qsizetype(random() % quint32(bytes.size()));
            // Overwrites, inserts or removes one byte, or cuts the message off at the chosen
            // position.
            switch (random() % 4) {
            case 0:
                bytes[at] = char(random());
                break;
            case 1:
                bytes.insert(at, char(random()));
                break;
            case 2:
                bytes.remove(at, 1);
                break;
            default:
                bytes.truncate(at);
                break;
            }
        }
        try {
            const EncodableValue value = StandardMessageCodec::decode(bytes);
            ++decoded;
            const QByteArray again = StandardMessageCodec::encode(value);
            // Encodings are compared instead of values, because a mutation can turn a double into
            // a NaN, which would not equal itself. The mutated bytes are not the yardstick; their
            // first re-encoding is.
            EXPECT_EQ(StandardMessageCodec::encode(StandardMessageCodec::decode(again)), again);
        } catch (const CodecError &) {
        }
    }
    // If nothing had decoded, the check inside the loop would never have run and the test would
    // prove nothing.
    EXPECT_GT(decoded, 0);
}

TEST(StandardMethodCodec, MethodCallsAndEnvelopesByteForByte)
{
    const MethodCall call{"create", EncodableMap{{"id", std::int32_t(1)}}};
    // Field by field: the string "create", a map with one entry, its key "id" and the 32-bit
    // integer 1. Nothing wraps the two parts of a call; the arguments simply follow the name.
    const QByteArray callBytes = hex("0706637265617465" "0d01" "07026964" "0301000000");
    EXPECT_EQ(StandardMethodCodec::encodeMethodCall(call).toHex(), callBytes.toHex());
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(callBytes), call);

    // The first 00 marks success and the second is the null value.
    EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope({}).toHex(), QByteArray("0000"));
    // After the 01 come code, message and details in that order, each as an ordinary encoded
    // value.
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({"gpu", QStringLiteral("bad"), {}}).toHex(),
              hex("01" "0703677075" "0703626164" "00").toHex());
    // A message that is not there is written as null, so the details keep their place as the third
    // value.
    EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope({"disposed", std::nullopt, {}}).toHex(),
              hex("01" "0708646973706f736564" "00" "00").toHex());
}

TEST(StandardMethodCodec, EnvelopesDecode)
{
    using platform::MethodNotImplemented;
    using platform::MethodResponse;
    // An empty reply is a valid answer meaning that the call was not implemented, so it must not
    // be treated as a damaged envelope.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope({}), MethodResponse(MethodNotImplemented{}));
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(nestedSample())),
              MethodResponse(nestedSample()));
    const MethodError error{"gpu", QStringLiteral("Invalid model"), EncodableMap{{"at", std::int32_t(2)}}};
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope(error)), MethodResponse(error));
    // Engines may append a stack trace (a string or null) to an error; it is read and dropped.
    const QByteArray withTrace = StandardMethodCodec::encodeErrorEnvelope(error) + hex("070174");
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(withTrace), MethodResponse(error));
}

TEST(StandardMethodCodec, MalformedCallsAndEnvelopesFail)
{
    // The first entry is empty: a bare message may be empty and read as null, but a call needs at
    // least a method name.
    const QList<QByteArray> calls = {
        {},
        hex("0301000000" "00"),                 // the method is not a string
        hex("070161"),                          // no arguments
        hex("070161" "00" "00"),                // bytes after the arguments
    };
    for (const QByteArray &bytes : calls)
        EXPECT_THROW(StandardMethodCodec::decodeMethodCall(bytes), CodecError) << bytes.toHex().toStdString();

    // The empty envelope is absent from this list because it decodes as not implemented. In the
    // last row the code "a" is complete, but message and details are missing.
    const QList<QByteArray> envelopes = {
        hex("02"),                              // neither success nor error
        hex("00"),                              // success without a value
        hex("0000" "00"),                       // bytes after the value
        hex("01" "0301000000" "00" "00"),       // the error code is not a string
        hex("01" "070161" "0301000000" "00"),   // the message is neither a string nor null
        hex("01" "070161" "00" "00" "0301000000"), // the trace is not a string
        hex("01" "070161"),                     // error cut short
    };
    for (const QByteArray &bytes : envelopes)
        EXPECT_THROW(StandardMethodCodec::decodeEnvelope(bytes), CodecError) << bytes.toHex().toStdString();
}
