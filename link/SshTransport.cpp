/*
 * Runs ssh as a child process and turns its ending into a German sentence for the user. Begin
 * builds the command line from the address and the environment and starts the process; from then
 * on ssh's output raises Activity, while its error output gathers in Errors. When the connection
 * is lost, LossText combines those last words with the exit code, and IsGreeted decides whether
 * the login or an established connection is said to have failed. End lets ssh finish by itself and
 * falls back on Drop, which kills its whole process group.
 */
#include "link/SshTransport.h"

#include "protocol/ServerStart.h"
#include "rules/ErrorText.h"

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

// For host h, port 2222, user u and name N with both commands empty, the words are ssh, the fixed
// options, -p 2222, -l u, --, h and the single word "qbp-server --bridge N". The error pointer is
// written without a check, so it must not be null.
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
    // Begin takes the first word as the program, so an empty list must not get past here.
    if (words.isEmpty()) {
        *error = QStringLiteral("QBP_SSH_COMMAND nennt kein Programm");
        return std::nullopt;
    }
    // A terminal on the far side could alter the bytes of the frames, and a question from ssh
    // could not be answered, since its input carries frames. Three unanswered probes 5 s apart end
    // a dead connection after about 15 s. ssh keeps the first value given for an option, so one
    // set in QBP_SSH_COMMAND wins over these.
    words << QStringLiteral("-T") << QStringLiteral("-o") << QStringLiteral("BatchMode=yes")
          << QStringLiteral("-o") << QStringLiteral("ServerAliveInterval=%1").arg(SshAliveIntervalS)
          << QStringLiteral("-o") << QStringLiteral("ServerAliveCountMax=%1").arg(SshAliveCountMax)
          << QStringLiteral("-o") << QStringLiteral("ConnectTimeout=%1").arg(SshConnectTimeoutS);
    // Port 0 and an empty user add nothing, which leaves the choice to ssh's own configuration.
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
    // Connected after KeepErrors on the same signal: slots run in the order of connecting, so
    // whoever reacts to Activity by asking for LossText finds the last error output already in
    // Errors.
    connect(&Ssh, &QProcess::finished, this, &TTransport::Activity);
}

void TSshTransport::KeepErrors()
{
    Errors += Ssh.readAllStandardError();
    // With 4000 bytes kept and 200 more read, the oldest 104 go.
    if (Errors.size() > MaxKeptErrors)
        Errors.remove(0, Errors.size() - MaxKeptErrors);
}

TSshTransport::~TSshTransport()
{
    // Ended here while Errors still exists: members are destroyed in reverse order, Errors before
    // Ssh, and KeepErrors writes to it when ssh finishes.
    Drop();
}

void TSshTransport::Drop()
{
    // Without a process its id is 0, and kill with 0 would signal this program's own group.
    if (Ssh.state() == QProcess::NotRunning)
        return;
#ifdef Q_OS_UNIX
    ::kill(-pid_t(Ssh.processId()), SIGKILL);
#else
    Ssh.kill();
#endif
    // Collects the killed process, so that State reports Ended. The finished signal can come
    // during this wait, and with it Activity.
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
    // SshCommandLine falls back to the default by itself; the name is filled in here for
    // NotReachedText, which quotes it.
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
    // Waiting here makes a missing program an error of Begin instead of a later loss. Once it
    // succeeds the child has passed setpgid, so the group that Drop signals exists.
    if (!Ssh.waitForStarted())
        throw std::runtime_error(QStringLiteral("Das Programm \"%1\" für die Verbindung zu %2 kann nicht gestartet werden")
                                     .arg(command->first(), Address.Host)
                                     .toStdString());
}

QString TSshTransport::WaitNotice() const
{
    return IsGreeted ? QString() : QStringLiteral("Anmeldung bei %1...").arg(Address.Host);
}

QString TSshTransport::LossText() const
{
    if (!IsGreeted)
        return NotReachedText();
    const QString message = LastServerMessage(Errors);
    // 255 puts the blame on the line to the host; any other value, including -1 for an ssh still
    // running or killed, names the server instead.
    const QString lost = EndedWith() == 255
        ? QStringLiteral("Die Verbindung zu %1 ist abgebrochen").arg(Address.Host)
        : QStringLiteral("Die Verbindung zum QBP-Server \"%1\" auf %2 ist abgebrochen").arg(Address.Name, Address.Host);
    return message.isEmpty() ? lost : lost + QStringLiteral(": ") + message;
}

// What went wrong, with ssh's or the far side's own reason, then what to do.
QString TSshTransport::NotReachedText() const
{
    const QString message = LastServerMessage(Errors);
    const auto said = [&message](const QString& sentence, const QString& advice = QString()) {
        const QString reason = message.isEmpty() ? sentence : sentence + QStringLiteral(": ") + message;
        return advice.isEmpty() ? reason : ErrorReportText(reason) + QLatin1Char(' ') + advice;
    };
    switch (EndedWith()) {
    case 255: {
        const QString login = QStringLiteral("Anmeldung bei %1 gescheitert").arg(Address.Host);
        // Tested before the next case, because ssh also ends with "Host key verification failed"
        // when a key has changed, and the advice for an unknown host would then be wrong. The
        // whole of Errors is searched, since this warning stands well above the last message.
        if (Errors.contains("REMOTE HOST IDENTIFICATION HAS CHANGED"))
            return said(login, QStringLiteral("Der Host-Schlüssel von %1 ist nicht mehr der, den ssh kennt. Nur wenn "
                                              "bekannt ist, dass er sich geändert hat: im Terminal \"ssh-keygen -R %1\" "
                                              "und \"%2\" aufrufen, den neuen Schlüssel prüfen und bestätigen")
                                   .arg(Address.Host, LoginCommand()));
        if (message.contains(QLatin1String("Host key verification failed")))
            return said(login, QStringLiteral("Der Host-Schlüssel von %1 ist hier noch nicht bekannt: einmal im Terminal "
                                              "\"%2\" aufrufen, den Fingerabdruck prüfen und mit \"yes\" bestätigen, "
                                              "dann erneut versuchen")
                                   .arg(Address.Host, LoginCommand()));
        if (message.contains(QLatin1String("Permission denied")))
            return said(login, QStringLiteral("%1 hat den Schlüssel abgelehnt: den öffentlichen Schlüssel dort in "
                                              "~/.ssh/authorized_keys eintragen (ssh-copy-id), oder den passenden mit "
                                              "QBP_SSH_COMMAND=\"ssh -i SCHLÜSSEL\" angeben")
                                   .arg(Address.Host));
        return said(login);
    }
    // ssh passes on the far command's exit status; a shell gives 126 for a program it cannot
    // execute and 127 for one it cannot find.
    case 126:
    case 127:
        return said(QStringLiteral("Auf %1 ist der QBP-Server \"%2\" nicht zu finden").arg(Address.Host, RemoteServer),
                    QStringLiteral("Ihn dort installieren, oder seinen Pfad mit QBP_REMOTE_SERVER angeben"));
    case BridgeRefusedExitCode:
        return said(QStringLiteral("Der Schlüssel für %1 erlaubt diesen Zugang nicht").arg(Address.Host),
                    QStringLiteral("Mit ihm nur das Telefon wählen, das er nennt, und keinen eigenen Namen (--as)"));
    default:
        return said(QStringLiteral("Der QBP-Server \"%1\" auf %2 ist nicht erreichbar").arg(Address.Name, Address.Host));
    }
}

int TSshTransport::EndedWith() const
{
    // A process ended by a signal has no meaningful exit code, so it gives -1, which matches no
    // case of NotReachedText and gets its general sentence.
    return Ssh.state() == QProcess::NotRunning && Ssh.exitStatus() == QProcess::NormalExit ? Ssh.exitCode() : -1;
}

QString TSshTransport::LoginCommand() const
{
    // Port 2222, user u and host h give "ssh -p 2222 u@h". BatchMode is left out, so that ssh can
    // ask its questions in the terminal.
    QString command = QStringLiteral("ssh");
    if (Address.Port != 0)
        command += QStringLiteral(" -p %1").arg(Address.Port);
    return command + QLatin1Char(' ') + (Address.User.isEmpty() ? Address.Host : Address.User + QLatin1Char('@') + Address.Host);
}

void TSshTransport::End()
{
    if (Ssh.state() == QProcess::NotRunning)
        return;
    Ssh.closeWriteChannel();
    // When ssh does not finish in time, Drop waits up to EndWaitMs again, so End can block for
    // about 4 s in all.
    if (!Ssh.waitForFinished(EndWaitMs))
        Drop();
}
