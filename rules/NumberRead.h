#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

// Reading the numbers typed into the window's fields.

// A text that is not a whole number: "'<text>' ist kein gültiger Integerwert".
class TIntegerTextError : public std::runtime_error {
public:
    explicit TIntegerTextError(const QString& text);
};

// A text that is not a real number: "'<text>' ist kein gültiger Gleitkommawert".
class TFloatTextError : public std::runtime_error {
public:
    explicit TFloatTextError(const QString& text);
};

// A whole number: leading blanks, an optional sign, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X". Nothing may follow, not
// even a blank; the value must fit in 32 bits signed.
std::int32_t ReadInteger(const QString& text);

// A real number: blanks around it, an optional sign, digits with at most one
// decimal separator (a lone separator reads as 0), an optional exponent
// ("E" or "e", optional sign, digits); no thousands separator. The value must
// lie within the range of long double.
long double ReadFloat(const QString& text, const QString& decimalSeparator);
