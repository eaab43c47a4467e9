// A program file of any bytes, read as the loader reads it: LoadBinary puts
// every byte at its device address from 0x0800 on, the identifier check
// agrees with the file's first bytes, and a read of any range stays inside
// the block. The same bytes as a chosen path split into folder and name, by
// the rules of Windows and of Unix.

#include "FuzzSupport.h"

#include "memory/MemoryObj.h"
#include "rules/ProgramImage.h"
#include "rules/ProgramPath.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

namespace {

void CheckPath(const QString& path, TPathStyle style)
{
    const QString folder = FolderOfPath(path, style);
    const QString name = FileNameOfPath(path, style);
    Require(path.startsWith(folder), "the folder is the path's start");
    Require(path.endsWith(name), "the name is the path's end");
    Require(!name.contains(QLatin1Char('/')), "no separator in the name");
    if (style == TPathStyle::Windows)
        Require(!name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':')), "no separator in the name");
    Require(folder.size() + name.size() <= path.size(), "folder and name do not overlap");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("program.sk7"));
    {
        QFile file(fileName);
        Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the program file can be written");
        Require(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size), "all of it");
    }

    TMemoryObj block(1, QStringLiteral("SK7-Userprogram"));
    block.SetBaseAddress(ProgramBaseAddress);
    block.LoadBinary(fileName);
    Require(block.Size() == std::int32_t(size), "every byte is loaded");
    Require(size == 0 || std::memcmp(block.Data.data(), data, size) == 0, "as it is in the file");
    if (size > 0)
        Require(block.EndAddress == ProgramBaseAddress + std::int32_t(size), "the block ends behind the last byte");

    const TByteArray first = block.ReadRange(ProgramBaseAddress, ProgramIdentifierLength);
    const bool identified = size >= 6 && std::memcmp(data, "SK7PRG", 6) == 0;
    Require(HasProgramIdentifier(first) == identified, "the identifier is found where the file has it");

    if (size >= 4) {
        // A range of the file's own choosing.
        const std::int32_t address = ProgramBaseAddress + std::int32_t(data[1] | (data[2] << 8)) - 0x100;
        const std::int32_t count = std::int32_t(data[3]) * 64;
        try {
            const TByteArray range = block.ReadRange(address, count);
            Require(range.size() <= std::size_t(count), "no more than asked for");
            const std::int64_t offset = std::int64_t(address) - ProgramBaseAddress;
            if (!range.empty())
                Require(offset >= 0 && std::memcmp(range.data(), data + offset, range.size()) == 0,
                        "a range holds the file's bytes there");
        } catch (const std::out_of_range&) {
            Require(address > ProgramBaseAddress + std::int32_t(size), "only a start past the end is refused");
        }
    }

    const QString path = QString::fromUtf8(Bytes(data, size));
    CheckPath(path, TPathStyle::Windows);
    CheckPath(path, TPathStyle::Unix);
    return 0;
}
