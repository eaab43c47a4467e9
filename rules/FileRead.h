#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Everything a file yields, at most limit + 1 bytes, so that a caller sees a
// file larger than it can take without reading all of it. A file's size is
// only what the file system claims: one that shrinks while it is read, or a
// kernel file that claims a page and holds a line, yields less, and that is
// what it holds.
// Empty, with the reason in German in *error ("Die Datei "…" gibt es nicht",
// "… ist ein Ordner", "… ist keine gewöhnliche Datei", "… kann nicht geöffnet
// werden: Keine Berechtigung", "… kann nicht gelesen werden: Ein- oder
// Ausgabefehler": the system's reason follows), for what cannot be read. A
// pipe or a device is refused: it could keep the reader waiting for ever, or
// never end.
std::optional<QByteArray> ReadFileUpTo(const QString& fileName, qint64 limit, QString* error);
