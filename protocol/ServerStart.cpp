#include "protocol/ServerStart.h"

#include "protocol/QbpProtocol.h"
#include "rules/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <stdexcept>
#include <vector>

#ifdef Q_OS_WIN
#include <QProcess>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

const QString ServerProgramName = QStringLiteral("qbp-server");

#ifndef Q_OS_WIN

// A descriptor of at least 3, close-on-exec, in place of fd; -1 on failure.
int AboveStandard(int fd)
{
    if (fd < 0)
        return -1;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool ReadAll(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

// Runs the program as a grandchild in a session of its own, so that it is
// no child of ours (init takes it) and no terminal's signal reaches it. A
// pipe tells its process id and, when exec fails, why; everything in the
// children is what may run between fork and exec. Returns the process id,
// or -1 with the error number.
qint64 SpawnDetached(const QByteArray& program, const QByteArrayList& arguments, const QByteArray& logPath,
                     int* error)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = errno;
        return -1;
    }
    // Above the standard descriptors even when this process has some closed:
    // the child puts its own in their place.
    report[0] = AboveStandard(report[0]);
    report[1] = AboveStandard(report[1]);
    if (report[0] < 0 || report[1] < 0) {
        *error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        *error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (middle == 0) {
        ::setsid();
        const pid_t server = ::fork();
        if (server == 0) {
            const int null = AboveStandard(::open("/dev/null", O_RDWR));
            int log = AboveStandard(::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600));
            // A log that cannot be made costs only the reason of a failed start.
            if (log < 0)
                log = null;
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            // Nothing of the starter's: the report closes itself at exec.
            ::close_range(3, unsigned(report[1]) - 1, 0);
            ::close_range(unsigned(report[1]) + 1, ~0U, 0);
            // As a program started from a shell would have them.
            struct sigaction usual {};
            usual.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &usual, nullptr);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), environ);
            const int failure = errno;
            (void)!::write(report[1], &failure, sizeof failure);
            ::_exit(127);
        }
        const pid_t told = server < 0 ? -errno : server;
        (void)!::write(report[1], &told, sizeof told);
        ::_exit(0);
    }
    ::close(report[1]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_t server = -1;
    int failure = 0;
    const bool told = ReadAll(report[0], &server, sizeof server);
    // Nothing more when exec succeeded: the report closed with it.
    const bool failed = told && server > 0 && ReadAll(report[0], &failure, sizeof failure);
    ::close(report[0]);
    if (!told || server <= 0) {
        *error = told ? -server : EAGAIN;
        return -1;
    }
    if (failed) {
        *error = failure;
        return -1;
    }
    return server;
}

#endif

// Whether the process of that id has ended. The server started is no child
// of ours, so nothing tells us: we look.
bool ProcessEnded(qint64 pid)
{
#ifdef Q_OS_WIN
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true;
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
#else
    if (::kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
#ifdef Q_OS_LINUX
    // Ended, but not yet reaped by whoever has taken it over.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')');
        return name >= 0 && line.mid(name + 2, 1) == "Z";
    }
#endif
    return false;
#endif
}

} // namespace

QString FindServerProgram(const QString& ownFolder)
{
    const QString beside = QDir(ownFolder).filePath(ServerProgramName);
    if (QFileInfo(beside).isExecutable() || QFileInfo(beside + QStringLiteral(".exe")).isExecutable())
        return beside;
    const QString onPath = QStandardPaths::findExecutable(ServerProgramName);
    return onPath.isEmpty() ? beside : onPath;
}

QString LastServerMessage(const QByteArray& output)
{
    const QStringList lines =
        QString::fromLocal8Bit(output).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    QString line = lines.last().trimmed();
    const QString prefix = ServerProgramName + QStringLiteral(": ");
    if (line.startsWith(prefix))
        line.remove(0, prefix.size());
    return line;
}

QString LastLogLine(const QString& logPath, qint64 from)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return {};
    return LastServerMessage(log.readAll());
}

namespace {

// A log grows to about this size before it moves aside.
constexpr qint64 LogKeptBytes = 1024 * 1024;

// Moves a log grown past LogKeptBytes aside; returns where the next start's
// lines begin.
qint64 OpenLogEnd(const QString& logPath)
{
    QFileInfo log(logPath);
    if (log.size() > LogKeptBytes) {
        const QString older = logPath + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(logPath, older);
        log.refresh();
    }
    return log.exists() ? log.size() : 0;
}

} // namespace

TServerStart::TServerStart(const QString& program, bool besideThis, const QString& serverName,
                           const QString& socketName)
    : ServerName(serverName), LogPath(QbpServerFile(socketName, QStringLiteral("log"))), LogStart(OpenLogEnd(LogPath))
{
    // The user reads the cause; the system's own text would be English.
    const auto fail = [&program](const QString& cause) {
        throw std::runtime_error(
            QStringLiteral("Der QBP-Server \"%1\" %2").arg(QDir::toNativeSeparators(program), cause).toStdString());
    };
    const QFileInfo info(program);
    if (!info.exists())
        fail(besideThis ? QStringLiteral("wurde neben dem Lader nicht gefunden") : QStringLiteral("wurde nicht gefunden"));
    if (!info.isFile() || !info.isExecutable())
        fail(QStringLiteral("ist kein ausführbares Programm"));
    const QStringList arguments{QStringLiteral("--name"), serverName, QStringLiteral("--auto-exit")};
#ifdef Q_OS_WIN
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(LogPath, QIODevice::Append);
    if (!process.startDetached(&Pid))
        fail(QStringLiteral("kann nicht gestartet werden"));
#else
    QByteArrayList encoded;
    for (const QString& argument : arguments)
        encoded << argument.toLocal8Bit();
    int error = 0;
    Pid = SpawnDetached(QFile::encodeName(program), encoded, QFile::encodeName(LogPath), &error);
    if (Pid < 0)
        fail(QStringLiteral("kann nicht gestartet werden: %1").arg(SystemErrorText(error)));
#endif
}

TServerStart::TLook TServerStart::Look(const std::function<bool()>& answers) const
{
    if (answers())
        return Answered;
    if (!ProcessEnded(Pid))
        return Waiting;
    return answers() ? Answered : Ended;
}

QString TServerStart::NoticeText() const
{
    return QStringLiteral("Der QBP-Server \"%1\" wird gestartet...").arg(ServerName);
}

QString TServerStart::EndedText() const
{
    const QString reason = LastLogLine(LogPath, LogStart);
    return reason.isEmpty()
        ? QStringLiteral("Der gestartete QBP-Server \"%1\" hat sich gleich wieder beendet, ohne einen Grund zu nennen")
              .arg(ServerName)
        : QStringLiteral("Der gestartete QBP-Server \"%1\" hat sich gleich wieder beendet: %2").arg(ServerName, reason);
}

QString TServerStart::OverdueText() const
{
    return QStringLiteral("Der gestartete QBP-Server \"%1\" meldet sich nicht").arg(ServerName);
}
