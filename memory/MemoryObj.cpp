/*
 * Holds a block of device memory, fills it from an image file and hands out parts of it by device
 * address. Loading and reading both count from BaseAddress, so the base has to be set before a
 * load: the file reader is given it and EndAddress is worked out from it. SetBaseAddress, Clear
 * and a completed binary load mark the block Changed.
 */
#include "memory/MemoryObj.h"

#include "rules/ProgramImage.h"

#include <algorithm>
#include <stdexcept>

const std::array<const char*, 18> MemoryTypeNames = {
    "unknown Memory (0)", "static RAM", "dynamic RAM", "internal RAM",
    "unknown Memory (4)", "unknown Memory (5)", "unknown Memory (6)", "unknown Memory (7)",
    "ROM", "EPROM", "E²Prom", "Flash, RO", "Flash, R/W", "unknown fMemory (13)",
    "unknown Memory (14)", "unknown Memory (15)", "Memory Map Registers", "Memory Map I/O",
};

TMemoryObj::TMemoryObj(std::uint8_t memoryType, const QString& name)
    : Name(name), MemoryType(memoryType)
{
}

void TMemoryObj::SetBaseAddress(std::int32_t address)
{
    if (address != BaseAddress)
        BaseAddress = address > MaxDeviceAddress ? MaxDeviceAddress : address;
    Changed = true;
}

void TMemoryObj::Clear()
{
    Data.clear();
    LoadedLength = 0;
    Changed = true;
}

TMemoryObj::TLoadReport TMemoryObj::LoadFromFile(const QString& fileName, std::uint8_t format, bool otherSizeAccepted)
{
    if (format == 0)
        return LoadBinary(fileName, otherSizeAccepted);
    return TLoadReport::Loaded;
}

TMemoryObj::TLoadReport TMemoryObj::LoadBinary(const QString& fileName, bool otherSizeAccepted)
{
    QString error;
    const std::optional<TByteArray> read = ReadImageFile(fileName, BaseAddress, &error);
    if (!read)
        throw std::runtime_error(error.toStdString());
    const TByteArray& bytes = *read;
    const std::int32_t fileSize = static_cast<std::int32_t>(bytes.size());
    if (fileSize != Size() && Size() != 0 && !otherSizeAccepted)
        return TLoadReport::OtherSize;
    if (Size() < fileSize) {
        // An empty block at 0x1000 given a file of 0x200 bytes grows to that size and ends at
        // 0x1200; a block already as large keeps its size.
        Data.resize(static_cast<std::size_t>(fileSize), 0);
        EndAddress = BaseAddress + fileSize;
    }
    std::copy(bytes.begin(), bytes.end(), Data.begin());
    LoadedLength = Size();
    Changed = true;
    return TLoadReport::Loaded;
}

TByteArray TMemoryObj::ReadRange(std::int32_t address, std::int32_t count) const
{
    const std::int64_t offset = std::int64_t(address) - BaseAddress;
    if (offset < 0)
        return {};
    const std::int64_t available = Size() - offset;
    std::int64_t n = count;
    // With 16 bytes at 0x1000, asking for 8 from 0x100C gives the 4 that are left, and from 0x1010
    // none; from 0x1011 available is -1, so the test below throws.
    if (n > available)
        n = available;
    if (n < 0)
        throw std::out_of_range("Bereichsüberschreitung beim Lesen des Speicherblocks");
    return TByteArray(Data.begin() + offset, Data.begin() + offset + n);
}
