#include "memory/MemoryObj.h"

#include "rules/FileRead.h"
#include "ui/MessageBoxes.h"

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

void TMemoryObj::LoadFromFile(const QString& fileName, std::uint8_t format)
{
    if (format == 0)
        LoadBinary(fileName);
}

void TMemoryObj::LoadBinary(const QString& fileName)
{
    // Reading an image larger than the address space above the block would only
    // fill memory; such a file is no memory image of this device.
    const qint64 room = qint64(MaxDeviceAddress) + 1 - BaseAddress;
    QString error;
    const std::optional<QByteArray> read = ReadFileUpTo(fileName, room, &error);
    if (!read)
        throw std::runtime_error(error.toStdString());
    const QByteArray& bytes = *read;
    const qint64 fileSize = bytes.size();
    if (fileSize > room)
        throw std::runtime_error(
            QStringLiteral("Die Datei \"%1\" ist größer als der Adressraum des Gerätes").arg(fileName).toStdString());

    if (fileSize != Size() && Size() != 0) {
        const TMsgButton answer = ShowMessage(
            nullptr, TMsgKind::Warning,
            QStringLiteral("Warnung!\nDie Datei hat eine andere Größe, als der Speicherblock"),
            {TMsgButton::Cancel, TMsgButton::Ignore});
        if (answer == TMsgButton::Cancel)
            return;
    }
    if (Size() < fileSize) {
        Data.resize(static_cast<std::size_t>(fileSize), 0);
        EndAddress = BaseAddress + static_cast<std::int32_t>(fileSize);
    }
    std::copy(bytes.begin(), bytes.end(), Data.begin());
    LoadedLength = Size();
    Changed = true;
}

TByteArray TMemoryObj::ReadRange(std::int32_t address, std::int32_t count) const
{
    const std::int64_t offset = std::int64_t(address) - BaseAddress;
    if (offset < 0)
        return {};
    const std::int64_t available = Size() - offset;
    std::int64_t n = count;
    if (n > available)
        n = available;
    if (n < 0)
        throw std::out_of_range("Bereichsüberschreitung beim Lesen des Speicherblocks");
    return TByteArray(Data.begin() + offset, Data.begin() + offset + n);
}
