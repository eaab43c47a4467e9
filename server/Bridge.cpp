#include "server/Bridge.h"

#include "protocol/Holders.h"
#include "protocol/QbpProtocol.h"
#include "protocol/ServerAddress.h"
#include "protocol/ServerStart.h"
#include "protocol/ServiceClient.h"
#include "rules/ErrorText.h"

#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr int BridgeFailed = 3;

void Say(const QString& text)
{
    std::fprintf(stderr, "qbp-server: %s\n", text.toLocal8Bit().constData());
}

// The running server, or one started now, connected, with the person named
// before anything of the client's reaches it; false once the reason is said.
bool ReachServer(TQbpServiceClient& client, const QString& serverName, const QString& program, const QString& person)
{
    QString socketName;
    try {
        socketName = QbpSocketName(serverName);
        if (!client.Connect(socketName)) {
            const TServerStart start(program, false, serverName, socketName);
            const QDeadlineTimer deadline(TServerStart::WaitMs);
            TServerStart::TLook seen = TServerStart::Waiting;
            while ((seen = start.Look([&] { return client.Connect(socketName); })) == TServerStart::Waiting
                   && !deadline.hasExpired())
                QThread::msleep(TServerStart::PollMs);
            if (seen != TServerStart::Answered) {
                Say(seen == TServerStart::Ended ? start.EndedText() : start.OverdueText());
                return false;
            }
        }
    } catch (const std::exception& failure) {
        Say(QString::fromUtf8(failure.what()));
        return false;
    }
    QString error;
    if (client.Call(TQbpOperation::Vouch, person.toUtf8(), &error))
        return true;
    // A server older than this bridge knows no names; without one to give,
    // the login names the client there as here.
    if (person.isEmpty() && client.Connect(socketName))
        return true;
    Say(QStringLiteral("Der QBP-Server \"%1\" nimmt den Namen \"%2\" nicht an: %3").arg(serverName, QuotedPiece(person), error));
    return false;
}

#ifdef Q_OS_UNIX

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
    // The key names its person; a client that names itself is not heard.
    if (std::any_of(words.begin(), words.end(),
                    [](const QString& word) { return word == QLatin1String("--as") || word.startsWith(QLatin1String("--as=")); }))
        return QStringLiteral("Dieser Zugang nennt seinen Benutzer selbst; einen Namen des Clients (--as) nimmt er nicht an.");
    const qsizetype bridge = words.indexOf(QStringLiteral("--bridge"));
    if (words.size() == 3 && bridge == 1 && words.at(2) == serverName)
        return std::nullopt;
    if (words.size() == 3 && bridge == 1)
        return QStringLiteral("Dieser Zugang erlaubt nur das Telefon \"%1\", nicht \"%2\".")
            .arg(QuotedPiece(serverName), QuotedPiece(words.at(2)));
    return QStringLiteral("Dieser Zugang erlaubt nur das Telefon \"%1\" (qbp-server --bridge %1), nicht \"%2\".")
        .arg(QuotedPiece(serverName), QuotedPiece(*originalCommand));
}

std::optional<QString> PersonRefusal(const std::optional<QString>& person, bool underSsh, bool forcedCommand)
{
    if (!person)
        return std::nullopt;
    if (underSsh && !forcedCommand)
        return QStringLiteral("--as gilt nur im erzwungenen Befehl eines Schlüssels (authorized_keys: "
                              "command=\"qbp-server --bridge NAME --as NAME\"), nicht im Befehl des Clients.");
    if (const QString fault = PersonNameFault(*person); !fault.isEmpty())
        return QStringLiteral("--as %1: %2.").arg(QuotedPiece(*person), fault);
    return std::nullopt;
}

int RunBridge(const QString& serverName, const QString& serverProgram, const std::optional<QString>& person)
{
    const bool forced = qEnvironmentVariableIsSet("SSH_ORIGINAL_COMMAND");
    // The key's forced command refuses what the client asked for.
    if (const std::optional<QString> refusal = ForcedCommandRefusal(
            serverName, forced ? std::optional(qEnvironmentVariable("SSH_ORIGINAL_COMMAND")) : std::nullopt)) {
        Say(*refusal);
        return BridgeRefusedExitCode;
    }
    if (const std::optional<QString> refusal
        = PersonRefusal(person, qEnvironmentVariableIsSet("SSH_CONNECTION"), forced)) {
        Say(*refusal);
        return BridgeFailed;
    }
#ifdef Q_OS_UNIX
    // A reader that went away is seen in write's result.
    std::signal(SIGPIPE, SIG_IGN);
    TQbpServiceClient client;
    if (!ReachServer(client, serverName, serverProgram, person.value_or(QString())))
        return BridgeFailed;
    // From here on the bytes go through as they come, blocking.
    const int server = int(client.Socket.socketDescriptor());
    ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) & ~O_NONBLOCK);
    return Pump(server);
#else
    Q_UNUSED(serverProgram);
    Say(QStringLiteral("--bridge gibt es auf diesem System noch nicht"));
    return BridgeFailed;
#endif
}
