#pragma once

// The QBP server of another machine, reached as git and rsync reach theirs:
// the system's ssh runs "qbp-server --bridge NAME" there, and the frames go
// over its standard input and output. Keys, host keys, encryption and any
// restriction of the key are OpenSSH's; no port of ours is opened.

#include "link/Transport.h"
#include "protocol/ServerAddress.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

// ssh's own options that the link adds: no terminal, no questions, a dead
// connection noticed in ServerAliveInterval * ServerAliveCountMax seconds,
// an unreachable host given up after ConnectTimeout.
constexpr int SshAliveIntervalS = 5;
constexpr int SshAliveCountMax = 3;
constexpr int SshConnectTimeoutS = 4;

// The program and its arguments, first the program: sshCommand (the
// environment's QBP_SSH_COMMAND, split as a shell would; empty for "ssh")
// with the link's options, the port and user of the address, and the far
// command: remoteServer (QBP_REMOTE_SERVER; empty for "qbp-server") with
// "--bridge NAME". Empty, with the reason in German, when sshCommand
// cannot be split or holds no word.
std::optional<QStringList> SshCommandLine(const TServerAddress& address, const QString& sshCommand,
                                          const QString& remoteServer, QString* error);

// The ssh process of one connection. Its standard error is kept, so that
// the user reads ssh's own reason in a German sentence that names the host.
// The first answer waits for the login and perhaps the far server's start.
class TSshTransport : public TTransport {
    Q_OBJECT
public:
    TSshTransport(const TServerAddress& address, QObject* parent = nullptr);
    ~TSshTransport() override;

    // Starts ssh with the environment's QBP_SSH_COMMAND and
    // QBP_REMOTE_SERVER; throws std::runtime_error when it cannot.
    void Begin();

    TState State() const override { return Ssh.state() == QProcess::NotRunning ? Ended : Open; }
    // Until the far server has answered, a failure is the login's or the
    // far side's, told in a sentence of its own.
    bool Reached() const override { return IsGreeted; }
    void Write(const QByteArray& bytes) override { Ssh.write(bytes); }
    QByteArray ReadAll() override { return Ssh.readAll(); }
    void WaitForBytes(int ms) override { Ssh.waitForReadyRead(ms); }
    bool Far() const override { return true; }
    QString WaitNotice() const override;
    // From ssh's exit status and its last message (255 is ssh's own failure:
    // no connection, login refused), with what the user can do about it.
    QString LossText() const override;
    void Greeted() override { IsGreeted = true; }
    // ssh's input closed, so the far bridge ends, then a short wait before
    // ssh is killed.
    void End() override;
    // Kills ssh and what it started (a ProxyCommand, say): ssh leads a
    // process group of its own.
    void Drop() override;
    static constexpr int EndWaitMs = 2000;

private:
    void KeepErrors();
    // Why the first answer never came, and what to do.
    QString NotReachedText() const;
    // ssh's exit code once it has ended by itself, else -1.
    int EndedWith() const;
    // The ssh command that logs in to the address from a terminal.
    QString LoginCommand() const;
    TServerAddress Address;
    QString RemoteServer;
    QProcess Ssh;
    QByteArray Errors;
    bool IsGreeted = false;
};
