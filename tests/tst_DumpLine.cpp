// The texts of a dump line: address, data column in every format and word
// width, character column, built into a fixed buffer.

#include "dump/DumpLine.h"

#include <QTest>
#include <array>

namespace {

// Takes ints so that values above 0x7F can stand in the braces without a narrowing error. Zero
// bytes are kept as data, where a plain string literal would end at the first one.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// The pointer is borrowed from the array and holds only while the array lives unchanged, so
// callers pass a named array and not a temporary.
const std::uint8_t* Raw(const QByteArray& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.constData());
}

// A buffer filled with a marker, so a test sees every character a function writes.
struct TLineBuffer {
    // Two characters beyond the longest text: one for the terminating zero and one for a marker,
    // so Text can look at length + 1 even for a text of full size.
    std::array<char, DumpLineTextSize + 2> Chars;
    TLineBuffer() { Chars.fill('#'); }
    char* Data() { return Chars.data(); }
    // The text of the given length, after checking the terminating zero and
    // that nothing beyond it was touched.
    QByteArray Text(int length) const
    {
        // The range is tested first because it guards the two index reads. For a length of 7,
        // Chars[7] must be the zero and Chars[8] still the marker. The message returned otherwise
        // shows up as the actual value in the failed comparison.
        if (length < 0 || length > DumpLineTextSize || Chars[length] != '\0' || Chars[length + 1] != '#')
            return QByteArrayLiteral("<buffer overrun or no terminating zero>");
        return QByteArray(Chars.data(), length);
    }
};

} // namespace

// Checks the functions that write one dump line piece by piece. Each test lets a function write
// into a fresh marked TLineBuffer and compares the text cut to the returned length, so a wrong
// length fails as surely as a wrong character. The tables hold enum values as ints, which the
// tests cast back.
class TestDumpLine : public QObject {
    Q_OBJECT
private slots:
    void addressText_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("program base") << 0x0800 << QByteArray("000800:");
        QTest::newRow("second line") << 0x0810 << QByteArray("000810:");
        QTest::newRow("zero") << 0 << QByteArray("000000:");
        QTest::newRow("last line of the address space") << 0xFFFFF0 << QByteArray("FFFFF0:");
        // Six digits are the least width and not a limit: the seventh digit is written instead of
        // being cut off.
        QTest::newRow("above 24 bits grows") << 0x10007F0 << QByteArray("10007F0:");
        QTest::newRow("negative as 32 bits") << -16 << QByteArray("FFFFFFF0:");
    }
    void addressText()
    {
        QFETCH(int, address);
        QFETCH(QByteArray, text);
        TLineBuffer buffer;
        const int length = FormatAddressText(address, buffer.Data());
        QCOMPARE(buffer.Text(length), text);
    }

    void charText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        // One character for each byte plus a closing space: the five letters stay, and 0x0D and
        // 0x0A turn into dots.
        QTest::newRow("Hello and line end") << Bytes({0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x0D, 0x0A})
                                            << QByteArray("Hello.. ");
        QTest::newRow("below 0x20 are dots") << Bytes({0x00, 0x09, 0x1F}) << QByteArray("... ");
        // Bytes from 0x20 up pass through as raw bytes, even those without a character in code
        // page 1252 such as 0x81; the final 0x20 is the closing space.
        QTest::newRow("0x20 and up unchanged") << Bytes({0x20, 0x7E, 0x7F, 0x80, 0x81, 0xA0, 0xE4, 0xFF})
                                               << Bytes({0x20, 0x7E, 0x7F, 0x80, 0x81, 0xA0, 0xE4, 0xFF, 0x20});
        QTest::newRow("no bytes") << QByteArray() << QByteArray(" ");
        QTest::newRow("full line") << QByteArray("SK7PRG\x01\x02 program") << QByteArray("SK7PRG.. program ");
    }
    void charText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        TLineBuffer buffer;
        const int length = FormatCharText(Raw(bytes), int(bytes.size()), buffer.Data());
        QCOMPARE(buffer.Text(length), text);
    }

    // The data column: bytes x format x word width -> text.
    void dataText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("text");
        const auto row = [](const char* name, const QByteArray& bytes, TDumpFormat format, TDumpWordWidth width,
                            const QByteArray& text) {
            // The enums are streamed as int because a value has to match the type its column was
            // declared with.
            QTest::newRow(name) << bytes << int(format) << int(width) << text;
        };

        // Hexadecimal 8 bit, the default.
        row("hex8: Hello and line end", Bytes({0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x0D, 0x0A}), dfHexadecimal, dw8Bit,
            "48 65 6C 6C 6F 0D 0A ");
        row("hex8: one byte", Bytes({0xA5}), dfHexadecimal, dw8Bit, "A5 ");
        row("hex8: no bytes", QByteArray(), dfHexadecimal, dw8Bit, "");
        row("hex8: every digit in a full line",
            Bytes({0x00, 0x01, 0x10, 0x1F, 0x20, 0x7F, 0x80, 0x9A, 0xA0, 0xBC, 0xC3, 0xDE, 0xE4, 0xEF, 0xF0, 0xFF}),
            dfHexadecimal, dw8Bit, "00 01 10 1F 20 7F 80 9A A0 BC C3 DE E4 EF F0 FF ");

        // One pattern in every format and width: 4F 12 FF 00 41 0A 80, an odd
        // count, so the 16-bit texts end in a lone byte.
        const QByteArray odd = Bytes({0x4F, 0x12, 0xFF, 0x00, 0x41, 0x0A, 0x80});
        row("odd: hexadecimal 8 bit", odd, dfHexadecimal, dw8Bit, "4F 12 FF 00 41 0A 80 ");
        // Words are low byte first: 4F 12 becomes 124F. The lone last byte keeps its two digits
        // and is not padded to a word.
        row("odd: hexadecimal 16 bit", odd, dfHexadecimal, dw16Bit, "124F 00FF 0A41 80 ");
        row("odd: decimal 8 bit", odd, dfDecimal, dw8Bit, " 79  18 255   0  65  10 128 ");
        // A word takes five right-aligned places and a space, the lone byte only three and a
        // space: 0x0A41 is 2625, 0x80 is 128.
        row("odd: decimal 16 bit", odd, dfDecimal, dw16Bit, " 4687   255  2625 128 ");
        row("odd: ASCII 8 bit", odd, dfASCII, dw8Bit, "O.\xFF.A.\x80 ");
        // ASCII pairs stay in memory order, unlike the numeric words, and the 16-bit width only
        // adds a space after each pair.
        row("odd: ASCII 16 bit", odd, dfASCII, dw16Bit, "O. \xFF. A. \x80 ");

        // A full line of FF 00 pairs: the widest text of each mode.
        QByteArray full;
        // Sixteen bytes give 48 characters in hexadecimal 8 bit, 40 in 16 bit, 64 in decimal 8
        // bit, 48 in decimal 16 bit, 17 in ASCII 8 bit and 24 in ASCII 16 bit.
        for (int i = 0; i < DumpBytesPerRow; ++i)
            full.append(i % 2 == 0 ? '\xFF' : '\0');
        row("full: hexadecimal 8 bit", full, dfHexadecimal, dw8Bit, "FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 FF 00 ");
        row("full: hexadecimal 16 bit", full, dfHexadecimal, dw16Bit, "00FF 00FF 00FF 00FF 00FF 00FF 00FF 00FF ");
        row("full: decimal 8 bit", full, dfDecimal, dw8Bit,
            "255   0 255   0 255   0 255   0 255   0 255   0 255   0 255   0 ");
        row("full: decimal 16 bit", full, dfDecimal, dw16Bit, "  255   255   255   255   255   255   255   255 ");
        row("full: ASCII 8 bit", full, dfASCII, dw8Bit, "\xFF.\xFF.\xFF.\xFF.\xFF.\xFF.\xFF.\xFF. ");
        row("full: ASCII 16 bit", full, dfASCII, dw16Bit, "\xFF. \xFF. \xFF. \xFF. \xFF. \xFF. \xFF. \xFF. ");

        // The largest word fills its field.
        const QByteArray largest = Bytes({0xFF, 0xFF, 0x00, 0x00});
        row("largest word: decimal 16 bit", largest, dfDecimal, dw16Bit, "65535     0 ");
        row("largest word: hexadecimal 16 bit", largest, dfHexadecimal, dw16Bit, "FFFF 0000 ");
    }
    void dataText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        QFETCH(int, width);
        QFETCH(QByteArray, text);
        TLineBuffer buffer;
        const int length = FormatDataText(Raw(bytes), int(bytes.size()), TDumpFormat(format), TDumpWordWidth(width),
                                          buffer.Data());
        QCOMPARE(buffer.Text(length), text);
    }

    // The length the layout reckons with is the length of the text, for
    // every count a line can hold; the largest word values fill their fields.
    void lengthMatchesText_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::newRow("hexadecimal 8 bit") << int(dfHexadecimal) << int(dw8Bit);
        QTest::newRow("hexadecimal 16 bit") << int(dfHexadecimal) << int(dw16Bit);
        QTest::newRow("decimal 8 bit") << int(dfDecimal) << int(dw8Bit);
        QTest::newRow("decimal 16 bit") << int(dfDecimal) << int(dw16Bit);
        QTest::newRow("ASCII 8 bit") << int(dfASCII) << int(dw8Bit);
        QTest::newRow("ASCII 16 bit") << int(dfASCII) << int(dw16Bit);
    }
    void lengthMatchesText()
    {
        QFETCH(int, format);
        QFETCH(int, width);
        for (int value : {0x00, 0xFF}) {
            const QByteArray bytes(DumpBytesPerRow, char(value));
            // Odd counts matter here, since in the 16-bit widths they end in a lone byte with a
            // field of its own.
            for (int count = 0; count <= DumpBytesPerRow; ++count) {
                // A new buffer for each count: the second value starts again at count 0, where
                // text left from the first would stand in place of the marker.
                TLineBuffer buffer;
                const int length = FormatDataText(Raw(bytes), count, TDumpFormat(format), TDumpWordWidth(width),
                                                  buffer.Data());
                QCOMPARE(length, DataTextLength(count, TDumpFormat(format), TDumpWordWidth(width)));
                QCOMPARE(buffer.Text(length).size(), length);
            }
        }
        // Fixed numbers for the lone byte, so that text and reckoned length cannot both be wrong
        // in the same way: two digits and a space, or three places and a space.
        QCOMPARE(DataTextLength(1, dfHexadecimal, dw16Bit), 3);
        QCOMPARE(DataTextLength(1, dfDecimal, dw16Bit), 4);
    }

    void cp1252_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("unicode");
        QTest::newRow("letter") << 0x41 << 0x41;
        QTest::newRow("delete") << 0x7F << 0x7F;
        QTest::newRow("euro") << 0x80 << 0x20AC;
        // 0 marks a byte that has no character in the code page; the byte is not handed through as
        // a control code.
        QTest::newRow("undefined 0x81") << 0x81 << 0;
        QTest::newRow("undefined 0x9D") << 0x9D << 0;
        QTest::newRow("capital Y diaeresis") << 0x9F << 0x0178;
        QTest::newRow("no-break space") << 0xA0 << 0xA0;
        QTest::newRow("a umlaut") << 0xE4 << 0xE4;
        QTest::newRow("y diaeresis") << 0xFF << 0xFF;
    }
    void cp1252()
    {
        QFETCH(int, byte);
        QFETCH(int, unicode);
        // Both sides are compared as int, the type of the column.
        QCOMPARE(int(Cp1252ToUnicode(std::uint8_t(byte))), unicode);
    }
};

// Only byte arrays and plain buffers are used, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestDumpLine)
#include "tst_DumpLine.moc"
