/*
 * Reads a regular file into memory up to a limit. ReadFileUpTo first refuses paths by what they
 * are, then opens the file and hands ReadUpTo a small reading function, over a descriptor on Unix
 * and over QFile elsewhere. ReadUpTo collects the chunks and knows nothing of files; a failure
 * comes back as an empty optional, for which ReadFileUpTo writes the message.
 */
#include "rules/FileRead.h"

#include "rules/SystemError.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString FileError(const QString& fileName, const QString& what)
{
    return QStringLiteral("Die Datei \"%1\" %2").arg(fileName, what);
}

// What cannot be read says why, in the system's words.
QString FileError(const QString& fileName, const QString& what, const QString& reason)
{
    return FileError(fileName, what) + QStringLiteral(": ") + reason;
}

const QString CannotOpen = QStringLiteral("kann nicht geöffnet werden");
const QString CannotRead = QStringLiteral("kann nicht gelesen werden");
const QString NotRegular = QStringLiteral("ist keine gewöhnliche Datei");

constexpr qint64 Chunk = 64 * 1024;

// Reads up to limit + 1 bytes with read, which gives what it got, 0 at the
// end and a negative number on an error.
template <class Read>
std::optional<QByteArray> ReadUpTo(qint64 limit, qint64 sizeHint, Read read)
{
    QByteArray bytes;
    // The hint only saves reallocations; capping it keeps a huge claimed size from reserving more
    // than the limit needs.
    bytes.reserve(qMin(sizeHint, limit + 1));
    // With a limit of 100 the loop asks for 101 bytes in all: ending with 101 tells the caller the
    // file is too large, while 100 or fewer are the whole content.
    while (bytes.size() <= limit) {
        const qint64 before = bytes.size();
        const qint64 want = qMin(Chunk, limit + 1 - before);
        bytes.resize(before + want);
        const qint64 got = read(bytes.data() + before, want);
        if (got < 0)
            return std::nullopt;
        // Cuts off the part of the chunk that was not filled; a short read is no end, only 0 is.
        bytes.resize(before + got);
        if (got == 0)
            break;
    }
    return bytes;
}

} // namespace

std::optional<QByteArray> ReadFileUpTo(const QString& fileName, qint64 limit, QString* error)
{
    const QFileInfo info(fileName);
    // QFileInfo follows symbolic links, so a link to nothing counts as missing.
    if (!info.exists()) {
        *error = FileError(fileName, QStringLiteral("gibt es nicht"));
        return std::nullopt;
    }
    if (info.isDir()) {
        *error = FileError(fileName, QStringLiteral("ist ein Ordner"));
        return std::nullopt;
    }
    if (!info.isFile()) {
        *error = FileError(fileName, NotRegular);
        return std::nullopt;
    }
#ifdef Q_OS_UNIX
    // Opened without waiting and looked at once more: a pipe put in the
    // file's place since must not keep the reader waiting.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = FileError(fileName, CannotOpen, SystemErrorText(errno));
        return std::nullopt;
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the answer holds for the very file that is read
    // below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *error = FileError(fileName, NotRegular);
        return std::nullopt;
    }
    // Saved inside the reader, because closing the descriptor may change errno before the message
    // is made.
    int readError = 0;
    std::optional<QByteArray> bytes = ReadUpTo(limit, status.st_size, [fd, &readError](char* to, qint64 want) {
        ssize_t got = 0;
        // A read interrupted by a signal is repeated rather than reported as an error.
        do
            got = ::read(fd, to, size_t(want));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            readError = errno;
        return qint64(got);
    });
    ::close(fd);
    if (!bytes)
        *error = FileError(fileName, CannotRead, SystemErrorText(readError));
    return bytes;
#else
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = FileError(fileName, CannotOpen, file.errorString());
        return std::nullopt;
    }
    std::optional<QByteArray> bytes =
        ReadUpTo(limit, file.size(), [&file](char* to, qint64 want) { return file.read(to, want); });
    if (!bytes)
        *error = FileError(fileName, CannotRead, file.errorString());
    return bytes;
#endif
}
