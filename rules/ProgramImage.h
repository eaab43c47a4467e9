#pragma once

#include "rules/ByteArray.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// What makes a file a program of the telephone.
constexpr std::int32_t ProgramBaseAddress = 0x0800;
constexpr std::uint8_t ProgramMemoryType = 1; // the telephone's static RAM
constexpr std::int32_t MaxProgramSize = 30719; // ends at 0x7FFE at the latest
constexpr std::int32_t ProgramIdentifierLength = 6;

// The telephone's addresses are 24 bits wide.
constexpr qint64 DeviceAddressSpace = 0x1000000;

// True when the bytes are exactly the identifier "SK7PRG".
bool HasProgramIdentifier(const TByteArray& firstBytes);

// Reads a memory image file whole, for a block whose first byte belongs at
// baseAddress: what the file yields. Empty, with the reason in German in
// *error, for what cannot be read, is no plain file (a pipe would never end)
// or is larger than the telephone's address space above baseAddress.
std::optional<TByteArray> ReadImageFile(const QString& path, std::int32_t baseAddress, QString* error);

// A check of a program image that the image fails: the short text for the
// status line and the whole one for the question whether to go on.
struct TProgramFault {
    QString Status;
    QString Message;
};

// The checks of a program image, in the order they are asked: the size, then
// the identifier "SK7PRG" at its start.
QList<TProgramFault> ProgramImageFaults(const TByteArray& image);

// Said when a program file cannot be read, or its upload cannot begin.
QString CannotOpenProgramText();

// Said when a watched program file changed on disk but holds the bytes that
// the telephone took whole last time: they are not sent again.
QString UnchangedProgramText();

// The file type of memory images in the programs' file dialogs.
QString BinaryFilesFilter();
