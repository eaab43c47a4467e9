#include "link/SshTransport.h"

#include "protocol/ServerStart.h"

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

namespace {

const QString DefaultSsh = QStringLiteral("ssh");
const QString DefaultRemoteServer = QStringLiteral("qbp-server");
// Only ssh's last lines say why; its earlier ones are kept within bounds.
constexpr qsizetype MaxKeptErrors = 4096;

} // namespace

std::optional<QStringList> SshCommandLine(const TServerAddress& address, const QString& sshCommand,
                                          const QString& remoteServer, QString* error)
{
    QStringList words{DefaultSsh};
    if (!sshCommand.trimmed().isEmpty()) {
        QString reason;
        const std::optional<QStringList> split = SplitShellWords(sshCommand, &reason);
        if (!split) {
            *error = QStringLiteral("QBP_SSH_COMMAND ist kein gültiger Befehl: %1").arg(reason);
            return std::nullopt;
        }
        words = *split;
    }
    if (words.isEmpty()) {
        *error = QStringLiteral("QBP_SSH_COMMAND nennt kein Programm");
        return std::nullopt;
    }
    words << QStringLiteral("-T") << QStringLiteral("-o") << QStringLiteral("BatchMode=yes")
          << QStringLiteral("-o") << QStringLiteral("ServerAliveInterval=%1").arg(SshAliveIntervalS)
          << QStringLiteral("-o") << QStringLiteral("ServerAliveCountMax=%1").arg(SshAliveCountMax)
          << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=%1").arg(SshConnectTimeoutS);
    if (address.Port != 0)
        words << QStringLiteral("-p") << QString::number(address.Port);
    if (!address.User.isEmpty())
        words << QStringLiteral("-l") << address.User;
    const QString program = remoteServer.trimmed().isEmpty() ? DefaultRemoteServer : remoteServer;
    // The far command is one string that the far side's shell reads: the
    // name keeps to characters that no shell treats specially.
    words << QStringLiteral("--") << address.Host << QStringLiteral("%1 --bridge %2").arg(program, address.Name);
    return words;
}

TSshTransport::TSshTransport(const TServerAddress& address, QObject* parent)
    : TTransport(parent), Address(address)
{
    connect(&Ssh, &QProcess::readyReadStandardError, this, &TSshTransport::KeepErrors);
    // What ssh said last before it ended, also when no signal told of it.
    connect(&Ssh, &QProcess::finished, this, &TSshTransport::KeepErrors);
    connect(&Ssh, &QProcess::readyReadStandardOutput, this, &TTransport::Activity);
    connect(&Ssh, &QProcess::finished, this, &TTransport::Activity);
}

void TSshTransport::KeepErrors()
{
    Errors += Ssh.readAllStandardError();
    if (Errors.size() > MaxKeptErrors)
        Errors.remove(0, Errors.size() - MaxKeptErrors);
}

TSshTransport::~TSshTransport()
{
    Drop();
}

void TSshTransport::Drop()
{
    if (Ssh.state() == QProcess::NotRunning)
        return;
#ifdef Q_OS_UNIX
    ::kill(-pid_t(Ssh.processId()), SIGKILL);
#else
    Ssh.kill();
#endif
    Ssh.waitForFinished(EndWaitMs);
}

void TSshTransport::Begin()
{
    QString error;
    RemoteServer = qEnvironmentVariable("QBP_REMOTE_SERVER");
    const std::optional<QStringList> command
        = SshCommandLine(Address, qEnvironmentVariable("QBP_SSH_COMMAND"), RemoteServer, &error);
    if (!command)
        throw std::runtime_error(error.toStdString());
    if (RemoteServer.trimmed().isEmpty())
        RemoteServer = DefaultRemoteServer;
    Ssh.setProgram(command->first());
    Ssh.setArguments(command->mid(1));
#ifdef Q_OS_UNIX
    // A process group of its own: a terminal's Ctrl+C reaches the program,
    // which ends its work and then ssh in order, not ssh behind its back.
    Ssh.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    Ssh.start(QIODevice::ReadWrite);
    if (!Ssh.waitForStarted())
        throw std::runtime_error(QStringLiteral("Das Programm \"%1\" für die Verbindung zu %2 kann nicht gestartet werden")
                                     .arg(command->first(), Address.Host)
                                     .toStdString());
}

QString TSshTransport::WaitNotice() const
{
    return IsGreeted ? QString() : QStringLiteral("Anmeldung bei %1...").arg(Address.Host);
}

QString TSshTransport::BusyText() const
{
    return QStringLiteral("Die Verbindung zu %1 wird gerade aufgebaut").arg(Address.Host);
}

QString TSshTransport::LossText() const
{
    const QString message = LastServerMessage(Errors);
    const auto with = [&message](const QString& sentence) {
        return message.isEmpty() ? sentence : sentence + QStringLiteral(": ") + message;
    };
    const bool exited = Ssh.state() == QProcess::NotRunning && Ssh.exitStatus() == QProcess::NormalExit;
    if (exited && Ssh.exitCode() == 255)
        return IsGreeted ? with(QStringLiteral("Die Verbindung zu %1 ist abgebrochen").arg(Address.Host))
                         : with(QStringLiteral("Anmeldung bei %1 gescheitert").arg(Address.Host));
    if (!IsGreeted && exited && (Ssh.exitCode() == 126 || Ssh.exitCode() == 127))
        return with(QStringLiteral("Auf %1 ist der QBP-Server \"%2\" nicht zu finden").arg(Address.Host, RemoteServer));
    if (!IsGreeted)
        return with(QStringLiteral("Der QBP-Server \"%1\" auf %2 ist nicht erreichbar").arg(Address.Name, Address.Host));
    return with(QStringLiteral("Die Verbindung zum QBP-Server \"%1\" auf %2 ist abgebrochen").arg(Address.Name, Address.Host));
}

void TSshTransport::End()
{
    if (Ssh.state() == QProcess::NotRunning)
        return;
    Ssh.closeWriteChannel();
    if (!Ssh.waitForFinished(EndWaitMs))
        Drop();
}
