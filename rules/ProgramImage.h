#pragma once

#include "rules/ByteArray.h"

#include <cstdint>

// What makes a file a program of the telephone.
constexpr std::int32_t ProgramBaseAddress = 0x0800;
constexpr std::uint8_t ProgramMemoryType = 1; // the telephone's static RAM
constexpr std::int32_t MaxProgramSize = 30719; // ends at 0x7FFE at the latest
constexpr std::int32_t ProgramIdentifierLength = 6;

// True when the bytes are exactly the identifier "SK7PRG".
bool HasProgramIdentifier(const TByteArray& firstBytes);
