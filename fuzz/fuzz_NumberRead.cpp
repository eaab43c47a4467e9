// The readers of whole and real numbers fed any text with either decimal
// separator: each gives a number or its own error, never another exception
// or undefined behaviour; a plain decimal whole number reads the same as a
// real number.

#include "FuzzSupport.h"

#include "rules/NumberRead.h"

#include <QRegularExpression>
#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QString separator = data[0] & 1 ? QStringLiteral(",") : QStringLiteral(".");
    const QString text = QString::fromUtf8(Bytes(data + 1, size - 1));

    std::optional<std::int32_t> whole;
    try {
        whole = ReadInteger(text);
    } catch (const TIntegerTextError&) {
    }
    std::optional<long double> real;
    try {
        real = ReadFloat(text, separator);
        Require(!std::isnan(real.value()) && !std::isinf(real.value()), "a real number is finite");
    } catch (const TFloatTextError&) {
    }

    static const QRegularExpression plainDecimal(QStringLiteral("^ *[+-]?[0-9]+$"));
    if (whole && plainDecimal.match(text).hasMatch())
        Require(real && *real == static_cast<long double>(*whole), "a plain whole number reads the same as real");
    return 0;
}
