#pragma once

#include <cstdint>

// Building the texts of one dump line into a caller's fixed buffer of
// single-byte (Windows-1252) characters, so that a paint formats its lines
// without allocating. Every function writes a terminating zero after its text
// and returns the text's length.

constexpr int DumpBytesPerRow = 16;
constexpr int DumpLineTextSize = 128;
constexpr int DumpAddressChars = 7; // six hex digits and the colon

// What the data column shows of each byte or word.
enum TDumpFormat : std::uint8_t { dfHexadecimal, dfDecimal, dfASCII };

// Bytes one by one, or 16-bit words (low byte first, as the telephone keeps
// them). A lone last byte of the block shows as a byte in the 16-bit modes.
enum TDumpWordWidth : std::uint8_t { dw8Bit, dw16Bit };

// The device address in upper-case hex with at least six digits, then ":".
int FormatAddressText(std::int32_t address, char* out);

// Each byte as its character, bytes below 0x20 as ".", then one space.
int FormatCharText(const std::uint8_t* bytes, int count, char* out);

// The data column of a line of count bytes (at most DumpBytesPerRow):
//   hexadecimal  8 bit: "4F "            16 bit: "124F "   (bytes 4F 12)
//   decimal      8 bit: " 79 "           16 bit: " 4687 "
//   ASCII        8 bit: "O" per byte     16 bit: "O. "     (characters as in
//                                                           FormatCharText)
// Numbers are right-aligned in fields of equal width; every byte, word or, in
// 8-bit ASCII, the whole line ends in one space. Hexadecimal 8 bit, the
// default, gives each byte as two upper-case digits and a space.
int FormatDataText(const std::uint8_t* bytes, int count, TDumpFormat format, TDumpWordWidth width,
                   char* out);

// Length of the text FormatDataText makes of count bytes.
int DataTextLength(int count, TDumpFormat format, TDumpWordWidth width);

// The character a byte shows in the character column.
char DumpCharOf(std::uint8_t byte);

// The Unicode character of a Windows-1252 byte; 0 for the five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char16_t Cp1252ToUnicode(std::uint8_t byte);
