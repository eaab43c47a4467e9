#include "server/ListenSocket.h"

#include "protocol/QbpProtocol.h"
#include "rules/ErrorText.h"
#include "rules/SystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

constexpr int ProbeWaitMs = 1000;
constexpr int ListenBacklog = 50;

bool Fail(QString* error, const QString& text)
{
    *error = text;
    return false;
}

bool TakeLock(QLockFile& lock, const QString& socketPath, QString* error)
{
    if (lock.tryLock(TListenSocket::LockWaitMs))
        return true;
    if (lock.error() == QLockFile::LockFailedError)
        return Fail(error, QStringLiteral("Ein anderer QBP-Server startet oder endet gerade unter \"%1\".")
                               .arg(QuotedPiece(socketPath)));
    return Fail(error, QStringLiteral("Die Sperrdatei \"%1\" kann nicht angelegt werden.")
                           .arg(QuotedPiece(lock.fileName())));
}

bool ServerAnswers(const QString& socketPath)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    return probe.waitForConnected(ProbeWaitMs);
}

#ifdef Q_OS_UNIX

bool IsSocketOrAbsent(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISSOCK(info.st_mode);
}

// Binds a socket under a name of its own in the same folder and renames it
// into place, so that the socket appears ready and private, and so that the
// name Qt knows it by (and removes when it closes) is not the shared one.
// Gives the descriptor and the identity of the socket file, or -1.
int MakeSocket(const QByteArray& path, struct stat& made, QString* error)
{
    const QString shown = QuotedPiece(QFile::decodeName(path));
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const QByteArray temporary = folder + "/.qbp-" + QByteArray::number(QCoreApplication::applicationPid());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (qsizetype(sizeof(address.sun_path)) <= std::max(path.size(), temporary.size())) {
        Fail(error, QStringLiteral("Der Pfad des Sockets \"%1\" ist zu lang.").arg(shown));
        return -1;
    }
    std::memcpy(address.sun_path, temporary.constData(), size_t(temporary.size()) + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0) {
        const int failure = errno;
        Fail(error, QStringLiteral("Der Socket kann nicht angelegt werden: %1").arg(SystemErrorText(failure)));
        return -1;
    }
    // A file of this name was left by an ended process that had our number.
    ::unlink(temporary.constData());
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::chmod(temporary.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(descriptor, ListenBacklog) != 0
        || ::stat(temporary.constData(), &made) != 0 || ::rename(temporary.constData(), path.constData()) != 0) {
        const int failure = errno;
        Fail(error, QStringLiteral("Der QBP-Server kann nicht unter \"%1\" lauschen: %2").arg(shown, SystemErrorText(failure)));
        ::close(descriptor);
        ::unlink(temporary.constData());
        return -1;
    }
    return descriptor;
}

#endif

} // namespace

TListenSocket::TListenSocket() = default;

TListenSocket::~TListenSocket()
{
    Close();
}

bool TListenSocket::Listen(const QString& serverName, QString* error)
{
    QString path;
    try {
        path = QbpSocketName(serverName);
    } catch (const std::exception& failure) {
        return Fail(error, QString::fromUtf8(failure.what()));
    }
    QLockFile lock(QbpServerFile(path, QStringLiteral("lock")));
    if (!TakeLock(lock, path, error))
        return false;
    if (ServerAnswers(path))
        return Fail(error, QStringLiteral("Ein QBP-Server läuft bereits unter \"%1\".").arg(QuotedPiece(path)));
    auto listener = std::make_unique<QLocalServer>();
#ifdef Q_OS_UNIX
    const QByteArray encoded = QFile::encodeName(path);
    // What is left is the socket of a server that ended without tidying up;
    // anything else in its place is not ours to replace.
    if (!IsSocketOrAbsent(encoded))
        return Fail(error, QStringLiteral("\"%1\" ist keine Socket-Datei und bleibt unangetastet.").arg(QuotedPiece(path)));
    struct stat made {};
    const int descriptor = MakeSocket(encoded, made, error);
    if (descriptor < 0)
        return false;
    if (!listener->listen(descriptor)) {
        ::close(descriptor);
        ::unlink(encoded.constData());
        return Fail(error, QStringLiteral("Der QBP-Server kann nicht unter \"%1\" lauschen.").arg(QuotedPiece(path)));
    }
    Device = std::uint64_t(made.st_dev);
    Inode = std::uint64_t(made.st_ino);
#else
    listener->setSocketOptions(QLocalServer::UserAccessOption);
    if (!listener->listen(path)) {
        QString reason;
        switch (listener->serverError()) {
        case QAbstractSocket::AddressInUseError: reason = QStringLiteral("Der Name wird schon verwendet"); break;
        case QAbstractSocket::SocketAccessError: reason = QStringLiteral("Zugriff verweigert"); break;
        case QAbstractSocket::HostNotFoundError: reason = QStringLiteral("Ungültiger Name"); break;
        default: reason = QStringLiteral("Fehler %1").arg(int(listener->serverError())); break;
        }
        return Fail(error, QStringLiteral("Der QBP-Server kann nicht unter \"%1\" lauschen: %2")
                               .arg(QuotedPiece(path), reason));
    }
#endif
    Path = path;
    Listener = std::move(listener);
    return true;
}

void TListenSocket::Close()
{
    if (!Listener)
        return;
    Listener->close();
    Listener.reset();
#ifdef Q_OS_UNIX
    // Under the lock, so that no server starting now puts its socket in
    // place between the look and the removal. Without it the socket stays:
    // a stale socket is cleared by the next server.
    QLockFile lock(QbpServerFile(Path, QStringLiteral("lock")));
    if (!lock.tryLock(LockWaitMs))
        return;
    const QByteArray encoded = QFile::encodeName(Path);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) == 0 && std::uint64_t(info.st_dev) == Device
        && std::uint64_t(info.st_ino) == Inode)
        ::unlink(encoded.constData());
#endif
}
