#pragma once

#include "rules/ByteArray.h"

#include <QString>
#include <array>
#include <cstdint>

// Names of the device memory types, indexed by TMemoryObj::MemoryType.
extern const std::array<const char*, 18> MemoryTypeNames;

// The largest device address: addresses are 24 bits wide.
constexpr std::int32_t MaxDeviceAddress = 0xFFFFFF;

// One contiguous range of the telephone's memory as the loader sees it: a
// name, a memory-type code, the device address of its first byte and the bytes.
class TMemoryObj {
public:
    TMemoryObj(std::uint8_t memoryType, const QString& name);

    QString Name;
    std::uint8_t MemoryType = 0;
    std::int32_t BaseAddress = 0;
    std::int32_t EndAddress = 0;   // one past the last loaded byte
    std::int32_t LoadedLength = 0;
    std::int32_t ViewAddress = 0;  // first address a viewer shows at its top
    TByteArray Data;               // Data[i] belongs at BaseAddress + i
    bool Changed = false;

    void SetBaseAddress(std::int32_t address);
    std::int32_t Size() const { return static_cast<std::int32_t>(Data.size()); }
    void Clear();

    // What a load did with the file.
    enum class TLoadReport { Loaded, OtherSize };

    // Format 0 is a raw binary image; every other format is accepted and ignored.
    TLoadReport LoadFromFile(const QString& fileName, std::uint8_t format, bool otherSizeAccepted = false);
    // Reads a raw image into the block; throws std::runtime_error when the
    // file cannot be opened or read, or cannot fit the address space. A file
    // whose size differs from that of a block holding bytes already is loaded
    // only when otherSizeAccepted: otherwise the block stays as it was and
    // OtherSize says so, for the caller to ask whether to load it all the same.
    TLoadReport LoadBinary(const QString& fileName, bool otherSizeAccepted = false);

    // The bytes from a device address on, at most count of them. Throws
    // std::out_of_range for an address past the end or a negative count.
    TByteArray ReadRange(std::int32_t address, std::int32_t count) const;
};
