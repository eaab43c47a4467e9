/*
 * Holds the table of settings and judges value texts against its rows. FindLineKey gives the row
 * for a key, and LineValueFits checks a text by that row's kind, numbers and flags through
 * ReadNumber. The rows are constant and stay valid as long as the program runs.
 */
#include "protocol/LineKeys.h"

namespace {

// Low and High count only for numbers and flags, Width only for text. The ranges in the texts are
// written by hand and must follow Low and High.
constexpr TLineKey Keys[] = {
    {"type", TLineKey::Text, 0, 0, 3, "Gerätetyp in der Seriennummer (3 Zeichen, 455 für K7 mit SK7BOS).",
     "Gerätetyp (Seriennummer)", "drei Zeichen"},
    {"baud", TLineKey::Number, 0, 10'000'000, 0, "Übertragungsrate der Leitung in Baud, 0 ohne Leitungszeit.",
     "Übertragungsrate (Baud)", "0 bis 10000000"},
    {"delay", TLineKey::Number, 0, 600'000, 0, "Antwortverzögerung des Telefons in ms.", "Antwortverzögerung",
     "0 bis 600000 ms"},
    {"timeout", TLineKey::Number, 1, 600'000, 0, "Wartezeit auf eine Antwort in ms.", "Wartezeit auf Antwort",
     "1 bis 600000 ms"},
    {"refuse", TLineKey::Number, 0, 1'000'000, 0, "Ladeblock Nr. k ablehnen (0: keinen).", "Ladeblock Nr. ablehnen",
     "0 bis 1000000"},
    {"drop", TLineKey::Number, 0, 1'000'000, 0, "Antwort auf Ladeblock Nr. k auslassen (0: keine).",
     "Antwort auf Ladeblock Nr. auslassen", "0 bis 1000000"},
    {"shortid", TLineKey::Flag, 0, 1, 0, "1: verkürzte Antwort auf die Kennung.", "verkürzte Antwort auf die Kennung",
     "0 oder 1"},
    {"power", TLineKey::Flag, 0, 1, 0, "1: das Telefon einschalten, 0: ausschalten; gilt nach dem gespeicherten Zustand.",
     "eingeschaltet", "0 oder 1"},
};

// Decimal digits only. high stays far below the largest int, so the sum
// cannot overflow before it is judged.
bool ReadNumber(const QString& value, int low, int high, int* out)
{
    if (value.isEmpty())
        return false;
    int number = 0;
    for (const QChar digit : value) {
        if (digit < QLatin1Char('0') || digit > QLatin1Char('9'))
            return false;
        number = number * 10 + (digit.unicode() - '0');
        // Checked at each digit: with high at 10000000, the largest step is 10000000 * 10 + 9 =
        // 100000009, well within int.
        if (number > high)
            return false;
    }
    // Low can be judged only at the end: for timeout, "05" starts with 0 but is 5.
    if (number < low)
        return false;
    if (out)
        *out = number;
    return true;
}

} // namespace

std::span<const TLineKey> QbpLineKeys()
{
    return Keys;
}

const TLineKey* FindLineKey(const QString& key)
{
    for (const TLineKey& entry : Keys)
        if (key == QLatin1String(entry.Key))
            return &entry;
    return nullptr;
}

bool LineValueFits(const TLineKey& key, const QString& value, int* number)
{
    // toLatin1 puts a substitute for a character it cannot hold, so such a text differs after the
    // way back.
    if (key.Kind == TLineKey::Text)
        return value.size() == key.Width && value == QString::fromLatin1(value.toLatin1());
    return ReadNumber(value, key.Low, key.High, number);
}
