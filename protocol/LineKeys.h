#pragma once

// The simulated telephone's settings by their keys: Configure takes them as
// "key=value" pairs, LineState gives them as lines, qbp-server takes them on
// its command line (--key value), and the telephone's dialog shows them, here
// and on another machine. One table for all of them.
//
//   type=455 baud=0 delay=0 timeout=1000 refuse=0 drop=0 shortid=0 power=1
//
// A number is written in decimal digits only: no sign, no blanks, no other
// base ("delay=+5" and "delay=0x5" do not fit); leading zeros are allowed.

#include <QString>
#include <span>

struct TLineKey {
    enum TKind {
        Text,   // Width Latin-1 characters
        Number, // Low to High, inclusive
        Flag,   // 0 or 1
    };
    const char* Key;
    TKind Kind;
    int Low;
    int High;
    int Width;
    const char* Help;    // the command line's
    const char* Label;   // the dialog's: a row's label, a check box's text
    const char* Allowed; // what it takes, as a message says it
};

// In the order LineState gives them.
std::span<const TLineKey> QbpLineKeys();
// Null for an unknown key.
const TLineKey* FindLineKey(const QString& key);

// Whether the text is a value of the key; a number's value goes to *number
// (a flag's too, a text's is left alone).
bool LineValueFits(const TLineKey& key, const QString& value, int* number = nullptr);
