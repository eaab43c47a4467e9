#pragma once

#include <QChar>
#include <cstdint>

// Building the texts of one dump line into a caller's fixed buffer, so that a
// paint formats its lines without allocating.

constexpr int DumpBytesPerRow = 16;
constexpr int DumpLineTextSize = 128;
constexpr int DumpAddressChars = 7; // six hex digits and the colon

// The device address in upper-case hex with at least six digits, then ":".
// Returns the number of characters written.
int FormatAddressText(std::int32_t address, QChar* out);

// Each byte as two upper-case hex digits and a space: 3 characters a byte.
int FormatHexText(const std::uint8_t* bytes, int count, QChar* out);

// Each byte as its Windows-1252 character, bytes below 0x20 as ".", then one
// space: count + 1 characters.
int FormatCharText(const std::uint8_t* bytes, int count, QChar* out);

// The character a byte shows in the character column.
QChar DumpCharOf(std::uint8_t byte);
