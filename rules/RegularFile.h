#pragma once

#include <QByteArray>
#include <QString>

// Writes the bytes to a regular file, replacing it whole, or to a new one.
// Whatever else is at the name (a folder, a FIFO, a device, a socket) is left
// as it is and the write fails: writing to a temporary file and renaming it
// over the name would replace it with a regular file. An empty name and one
// with a NUL character fail too. On failure, reason tells why, in German.
bool WriteRegularFile(const QString& fileName, const QByteArray& bytes, QString* reason);
