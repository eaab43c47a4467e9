/*
 * Turns an address and raw bytes into the columns of a dump line, written straight into the
 * caller's buffer, which must have room for the text and its final zero. The two digit helpers
 * fill fixed-width fields without terminating them; the formatting functions step past those
 * fields and add separators and the zero. DataTextLength computes the layout without writing, so
 * its cell widths must stay in step with FormatDataText.
 */
#include "dump/DumpLine.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Windows-1252 characters of the bytes 0x80 to 0x9F; 0 where undefined.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Writes value as hex digits into out[0 .. digits - 1].
void PutHex(unsigned value, int digits, char* out)
{
    // Filling from the right keeps leading zeros and drops digits that don't fit: 0x4F in four
    // digits gives 004F.
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[i] = HexDigits[value & 0xF];
}

// Writes value right-aligned into a field of the given width, spaces in front.
void PutDecimal(unsigned value, int width, char* out)
{
    int i = width - 1;
    // The body runs once even for 0, so that it shows a digit. 79 in width 3 writes 9, then 7,
    // then one space in front.
    do {
        out[i--] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && i >= 0);
    while (i >= 0)
        out[i--] = ' ';
}

} // namespace

char DumpCharOf(std::uint8_t byte)
{
    return byte < 0x20 ? '.' : static_cast<char>(byte);
}

char16_t Cp1252ToUnicode(std::uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return Cp1252High[byte - 0x80];
    // Outside 0x80 to 0x9F the code page and Unicode use the same numbers.
    return byte;
}

int FormatAddressText(std::int32_t address, char* out)
{
    // Unsigned, so the shifts bring in zeros; -1 shows as FFFFFFFF.
    const auto a = static_cast<std::uint32_t>(address);
    int digits = 6;
    // 0x1234567 gets a seventh digit. The limit of 8 also keeps the shift below 32 bits, beyond
    // which it is undefined.
    while (digits < 8 && (a >> (4 * digits)) != 0)
        ++digits;
    PutHex(a, digits, out);
    out[digits] = ':';
    out[digits + 1] = '\0';
    return digits + 1;
}

int FormatCharText(const std::uint8_t* bytes, int count, char* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = DumpCharOf(bytes[i]);
    out[count] = ' ';
    out[count + 1] = '\0';
    return count + 1;
}

int DataTextLength(int count, TDumpFormat format, TDumpWordWidth width)
{
    // Cells of one byte and of one word, each with its trailing space.
    int byteCells = 3;
    int wordCells = 5;
    switch (format) {
    case dfHexadecimal:
        break;
    case dfDecimal:
        byteCells = 4;
        wordCells = 6;
        break;
    case dfASCII:
        if (width == dw8Bit)
            return count + 1;
        byteCells = 2;
        wordCells = 3;
        break;
    }
    if (width == dw8Bit)
        return count * byteCells;
    // Five bytes in 16-bit decimal take 2 * 6 + 1 * 4 = 16 characters.
    return count / 2 * wordCells + count % 2 * byteCells;
}

int FormatDataText(const std::uint8_t* bytes, int count, TDumpFormat format, TDumpWordWidth width,
                   char* out)
{
    if (format == dfASCII && width == dw8Bit)
        return FormatCharText(bytes, count, out);

    char* p = out;
    int i = 0;
    if (width == dw16Bit) {
        // Stops before an odd last byte and leaves i on it for the loop below.
        for (; i + 1 < count; i += 2) {
            const unsigned word = bytes[i] | unsigned(bytes[i + 1]) << 8;
            switch (format) {
            case dfHexadecimal:
                PutHex(word, 4, p);
                p += 4;
                break;
            case dfDecimal:
                PutDecimal(word, 5, p);
                p += 5;
                break;
            case dfASCII:
                *p++ = DumpCharOf(bytes[i]);
                *p++ = DumpCharOf(bytes[i + 1]);
                break;
            }
            *p++ = ' ';
        }
    }
    // Single bytes: all of them in the 8-bit modes, the lone last one in 16 bit.
    for (; i < count; ++i) {
        switch (format) {
        case dfHexadecimal:
            PutHex(bytes[i], 2, p);
            p += 2;
            break;
        case dfDecimal:
            PutDecimal(bytes[i], 3, p);
            p += 3;
            break;
        case dfASCII:
            *p++ = DumpCharOf(bytes[i]);
            break;
        }
        *p++ = ' ';
    }
    *p = '\0';
    return static_cast<int>(p - out);
}
