#pragma once

#include "rules/ByteArray.h"

#include <QString>
#include <QStringList>
#include <optional>

// Reads a program file whole, as the loader's window does: what the file
// yields. Empty, with the reason in German in *error, for what cannot be
// read, is no plain file (a pipe would never end) or is larger than the
// telephone's address space above the program's base address.
std::optional<TByteArray> ReadProgramFile(const QString& path, QString* error);

// The loader's checks of a program image, in the order the loader asks them:
// the size, then the identifier. Each failure is its message.
QStringList ProgramImageFaults(const TByteArray& image);
