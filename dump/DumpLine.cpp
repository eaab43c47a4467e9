#include "dump/DumpLine.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Windows-1252 characters of the bytes 0x80 to 0x9F. The five bytes the code
// page leaves undefined show as "." so the column keeps its cell grid.
constexpr char16_t Cp1252High[32] = {
    0x20AC, u'.', 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, u'.', 0x017D, u'.',
    u'.', 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, u'.', 0x017E, 0x0178,
};

} // namespace

QChar DumpCharOf(std::uint8_t byte)
{
    if (byte < 0x20)
        return QLatin1Char('.');
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(Cp1252High[byte - 0x80]);
    return QChar(char16_t(byte));
}

int FormatAddressText(std::int32_t address, QChar* out)
{
    std::uint32_t a = static_cast<std::uint32_t>(address);
    int digits = 6;
    while (digits < 8 && (a >> (4 * digits)) != 0)
        ++digits;
    for (int i = 0; i < digits; ++i)
        out[i] = QLatin1Char(HexDigits[(a >> (4 * (digits - 1 - i))) & 0xF]);
    out[digits] = QLatin1Char(':');
    return digits + 1;
}

int FormatHexText(const std::uint8_t* bytes, int count, QChar* out)
{
    for (int i = 0; i < count; ++i) {
        out[3 * i] = QLatin1Char(HexDigits[bytes[i] >> 4]);
        out[3 * i + 1] = QLatin1Char(HexDigits[bytes[i] & 0xF]);
        out[3 * i + 2] = QLatin1Char(' ');
    }
    return 3 * count;
}

int FormatCharText(const std::uint8_t* bytes, int count, QChar* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = DumpCharOf(bytes[i]);
    out[count] = QLatin1Char(' ');
    return count + 1;
}
