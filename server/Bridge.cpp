#include "server/Bridge.h"

#include "protocol/QbpProtocol.h"
#include "protocol/ServerAddress.h"
#include "server/ErrorTexts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

constexpr int StartWaitMs = 15000;
constexpr int StartPollMs = 10;
constexpr int BridgeFailed = 3;

void Say(const QString& text)
{
    std::fprintf(stderr, "qbp-server: %s\n", text.toLocal8Bit().constData());
}

#ifdef Q_OS_UNIX

int ConnectSocket(const QByteArray& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (qsizetype(sizeof(address.sun_path)) <= path.size())
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The server is started in a session of its own, with its standard error in
// the log beside the socket: it must hold neither ssh's pipes (ssh would
// wait for them) nor end with this session.
pid_t StartServer(const QString& program, const QString& serverName, const QByteArray& logPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const QByteArray path = QFile::encodeName(program);
    const QByteArray nameArgument = "--name=" + serverName.toLocal8Bit();
    char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(nameArgument.constData()),
                    const_cast<char*>("--auto-exit"), nullptr};
    pid_t pid = -1;
    const int failure = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failure == 0 ? pid : -1;
}

QString LastLine(const QByteArray& logPath)
{
    QFile log(QFile::decodeName(logPath));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// The running server, or one started now; -1 once the reason is said.
int ReachServer(const QString& serverName, const QString& program)
{
    QString socketName;
    try {
        socketName = QbpSocketName(serverName);
    } catch (const std::exception& failure) {
        Say(QString::fromUtf8(failure.what()));
        return -1;
    }
    const QByteArray path = QFile::encodeName(socketName);
    if (const int descriptor = ConnectSocket(path); descriptor >= 0)
        return descriptor;
    const QByteArray logPath = QFile::encodeName(QbpServerFile(socketName, QStringLiteral("log")));
    const pid_t pid = StartServer(program, serverName, logPath);
    if (pid < 0) {
        Say(QStringLiteral("Der QBP-Server \"%1\" kann nicht gestartet werden").arg(serverName));
        return -1;
    }
    const QDeadlineTimer deadline(StartWaitMs);
    while (!deadline.hasExpired()) {
        if (const int descriptor = ConnectSocket(path); descriptor >= 0)
            return descriptor;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // Another server may have won the start.
            if (const int descriptor = ConnectSocket(path); descriptor >= 0)
                return descriptor;
            const QString reason = LastLine(logPath);
            Say(reason.isEmpty() ? QStringLiteral("Der gestartete QBP-Server \"%1\" hat sich gleich wieder beendet").arg(serverName)
                                 : QStringLiteral("Der gestartete QBP-Server \"%1\" hat sich gleich wieder beendet: %2")
                                       .arg(serverName, reason.startsWith(QStringLiteral("qbp-server: ")) ? reason.mid(12) : reason));
            return -1;
        }
        ::usleep(StartPollMs * 1000);
    }
    Say(QStringLiteral("Der gestartete QBP-Server \"%1\" meldet sich nicht").arg(serverName));
    return -1;
}

bool WriteAll(int descriptor, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Copies both ways until the server's side ends. The end of the input is
// handed on as the end of what the server reads, and the server's answers
// to what came before still go out.
int Pump(int server)
{
    char buffer[65536];
    bool inputOpen = true;
    while (true) {
        pollfd watched[2] = {{server, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(watched, inputOpen ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return BridgeFailed;
        }
        if (watched[0].revents) {
            const ssize_t got = ::read(server, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return 0;
            if (!WriteAll(STDOUT_FILENO, buffer, got))
                return 0;
        }
        if (inputOpen && watched[1].revents) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                inputOpen = false;
                ::shutdown(server, SHUT_WR);
            } else if (!WriteAll(server, buffer, got)) {
                return 0;
            }
        }
    }
}

#endif

} // namespace

std::optional<QString> ForcedCommandRefusal(const QString& serverName, const std::optional<QString>& originalCommand)
{
    if (!originalCommand)
        return std::nullopt;
    QString ignored;
    const QStringList words = SplitShellWords(*originalCommand, &ignored).value_or(QStringList());
    const qsizetype bridge = words.indexOf(QStringLiteral("--bridge"));
    if (words.size() == 3 && bridge == 1 && words.at(2) == serverName)
        return std::nullopt;
    if (words.size() == 3 && bridge == 1)
        return QStringLiteral("Dieser Zugang erlaubt nur das Telefon \"%1\", nicht \"%2\".")
            .arg(QuotedPiece(serverName), QuotedPiece(words.at(2)));
    return QStringLiteral("Dieser Zugang erlaubt nur das Telefon \"%1\" (qbp-server --bridge %1), nicht \"%2\".")
        .arg(QuotedPiece(serverName), QuotedPiece(*originalCommand));
}

int RunBridge(const QString& serverName, const QString& serverProgram)
{
    const QByteArray original = qgetenv("SSH_ORIGINAL_COMMAND");
    const std::optional<QString> refusal = ForcedCommandRefusal(
        serverName, qEnvironmentVariableIsSet("SSH_ORIGINAL_COMMAND") ? std::optional(QString::fromLocal8Bit(original)) : std::nullopt);
    if (refusal) {
        Say(*refusal);
        return BridgeFailed;
    }
#ifdef Q_OS_UNIX
    // A reader that went away is seen in write's result.
    std::signal(SIGPIPE, SIG_IGN);
    const int server = ReachServer(serverName, serverProgram);
    if (server < 0)
        return BridgeFailed;
    const int code = Pump(server);
    ::close(server);
    return code;
#else
    Q_UNUSED(serverProgram);
    Say(QStringLiteral("--bridge gibt es auf diesem System noch nicht"));
    return BridgeFailed;
#endif
}
