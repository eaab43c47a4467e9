#include "rules/FileRead.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString FileError(const QString& fileName, const QString& what)
{
    return QStringLiteral("Die Datei \"%1\" %2").arg(fileName, what);
}

} // namespace

std::optional<QByteArray> ReadFileUpTo(const QString& fileName, qint64 limit, QString* error)
{
    const QFileInfo info(fileName);
    if (!info.exists()) {
        *error = FileError(fileName, QStringLiteral("gibt es nicht"));
        return std::nullopt;
    }
    if (info.isDir()) {
        *error = FileError(fileName, QStringLiteral("ist ein Ordner"));
        return std::nullopt;
    }
    if (!info.isFile()) {
        *error = FileError(fileName, QStringLiteral("ist keine gewöhnliche Datei"));
        return std::nullopt;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = FileError(fileName, info.isReadable() ? QStringLiteral("kann nicht geöffnet werden")
                                                       : QStringLiteral("darf nicht gelesen werden"));
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(qMin(file.size(), limit + 1));
    constexpr qint64 Chunk = 64 * 1024;
    while (bytes.size() <= limit) {
        const qint64 before = bytes.size();
        const qint64 want = qMin(Chunk, limit + 1 - before);
        bytes.resize(before + want);
        const qint64 got = file.read(bytes.data() + before, want);
        if (got < 0) {
            *error = FileError(fileName, QStringLiteral("kann nicht gelesen werden"));
            return std::nullopt;
        }
        bytes.resize(before + got);
        if (got == 0)
            break;
    }
    return bytes;
}
