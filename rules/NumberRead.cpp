/*
 * Turns typed text into a 32-bit integer or a long double and throws an error quoting the whole
 * text when its form or range does not fit. Both readers walk the text once with an index, and
 * each optional part moves that index on. ReadInteger adds up the value itself, while ReadFloat
 * checks and splits the text, then gives a rebuilt plain spelling to std::from_chars. In both, the
 * sign is kept apart and applied last.
 */
#include "rules/NumberRead.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace {

// ASCII digits alone: QChar::isDigit would also accept digits of other scripts, for which
// subtracting '0' or narrowing to char gives a wrong value.
bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int HexValue(QChar c)
{
    if (IsDigit(c))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

bool IsX(QChar c)
{
    return c == QLatin1Char('x') || c == QLatin1Char('X');
}

} // namespace

TIntegerTextError::TIntegerTextError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text).toStdString())
{
}

TFloatTextError::TFloatTextError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text).toStdString())
{
}

std::int32_t ReadInteger(const QString& text)
{
    const qsizetype end = text.size();
    qsizetype i = 0;
    while (i < end && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < end && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < end && (text[i] == QLatin1Char('$') || IsX(text[i]))) {
        base = 16;
        ++i;
    } else if (i + 1 < end && text[i] == QLatin1Char('0') && IsX(text[i + 1])) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digit after it, such as "-" or "0x", ends here, as does an empty
    // text.
    if (i == end)
        throw TIntegerTextError(text);

    // The magnitude may reach 2^31 for a negative number; stop counting above that.
    const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t magnitude = 0;
    for (; i < end; ++i) {
        const int digit = base == 16 ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i].unicode() - '0' : -1);
        if (digit < 0)
            throw TIntegerTextError(text);
        // The check after each digit keeps magnitude at 2^31 or less before the next step, so the
        // product stays far inside 64 bits however long the text is.
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            throw TIntegerTextError(text);
    }
    // Negated in 64 bits, since 2^31 has no positive 32-bit form: "-2147483648" has the magnitude
    // 2147483648. "$FFFFFFFF" does not become -1, it has already failed the limit.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
}

long double ReadFloat(const QString& text, const QString& decimalSeparator)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    const QStringView body = QStringView(text).sliced(begin, end - begin);

    qsizetype i = 0;
    bool negative = false;
    if (i < body.size() && (body[i] == QLatin1Char('-') || body[i] == QLatin1Char('+'))) {
        negative = body[i] == QLatin1Char('-');
        ++i;
    }
    std::string integerDigits;
    std::string fractionDigits;
    while (i < body.size() && IsDigit(body[i]))
        integerDigits += char(body[i++].unicode());
    bool separator = false;
    // An empty separator would match anywhere and let a text without digits pass as 0.
    if (!decimalSeparator.isEmpty() && body.sliced(i).startsWith(decimalSeparator)) {
        separator = true;
        i += decimalSeparator.size();
        while (i < body.size() && IsDigit(body[i]))
            fractionDigits += char(body[i++].unicode());
    }
    if (integerDigits.empty() && fractionDigits.empty() && !separator)
        throw TFloatTextError(text);

    // The exponent is kept as text for the conversion, and as a capped number
    // to tell an overflow from an underflow.
    std::string exponentDigits;
    bool negativeExponent = false;
    long exponent = 0;
    if (i < body.size() && (body[i] == QLatin1Char('e') || body[i] == QLatin1Char('E'))) {
        ++i;
        if (i < body.size() && (body[i] == QLatin1Char('-') || body[i] == QLatin1Char('+'))) {
            negativeExponent = body[i] == QLatin1Char('-');
            ++i;
        }
        while (i < body.size() && IsDigit(body[i])) {
            exponentDigits += char(body[i].unicode());
            // The cap keeps a long exponent from overflowing; 1000000 is still enough to decide
            // the direction below.
            exponent = std::min(exponent * 10 + (body[i].unicode() - '0'), 1000000L);
            ++i;
        }
        if (exponentDigits.empty())
            throw TFloatTextError(text);
    }
    // Whatever the grammar did not consume is an error: "1,2,3" stops at the second separator.
    if (i != body.size())
        throw TFloatTextError(text);

    // Zero is settled before the conversion, so it keeps its sign and cannot run into a range
    // error, whatever its exponent. A lone separator ends up here too.
    const std::string digits = integerDigits + fractionDigits;
    const auto firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos)
        return negative ? -0.0L : 0.0L;

    // from_chars takes a point whatever the locale, and no plus sign. With "," as separator,
    // ",5e+3" becomes "0.5e3".
    const std::string plain = (integerDigits.empty() ? std::string("0") : integerDigits) + '.'
        + (fractionDigits.empty() ? std::string("0") : fractionDigits)
        + 'e' + (negativeExponent ? "-" : "") + (exponentDigits.empty() ? std::string("0") : exponentDigits);
    long double value = 0;
    const auto [last, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // The same error code reports too large and too small. "1e5000" has its leading digit at 1 - 0
    // + 5000 = 5001 and is refused; "0,001e-5000" has it at 1 - 3 - 5000 = -5002 and reads as 0.
    if (error == std::errc::result_out_of_range) {
        // Decimal position of the leading digit: above zero the value was too
        // large, otherwise too small to be told from zero.
        const long leading = static_cast<long>(integerDigits.size()) - static_cast<long>(firstNonZero)
            + (negativeExponent ? -exponent : exponent);
        if (leading > 0)
            throw TFloatTextError(text);
        value = 0;
    } else if (error != std::errc() || last != plain.data() + plain.size()) {
        throw TFloatTextError(text);
    }
    return negative ? -value : value;
}
