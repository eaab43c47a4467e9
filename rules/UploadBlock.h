#pragma once

#include "rules/ByteArray.h"

#include <QByteArray>
#include <cstdint>

// The blocks that carry a program image into the telephone's RAM: 0x12, the
// memory type, the 24-bit address of the first data byte (most significant
// byte first), then 1 to MaxBlockData data bytes.

constexpr std::uint8_t UploadBlockCommand = 0x12;
constexpr std::int32_t MaxBlockData = 251;
constexpr int UploadBlockHeaderLength = 5;

// Data bytes of the block that starts at uploadAddress: what is left below
// endAddress, at most MaxBlockData; 0 when nothing is left.
std::int32_t NextBlockDataLength(std::int32_t endAddress, std::int32_t uploadAddress);

QByteArray BuildUploadBlock(std::uint8_t memoryType, std::int32_t address, const TByteArray& data);
