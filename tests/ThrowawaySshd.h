#pragma once

// An sshd of the test's own on 127.0.0.1, with host and user keys made in a
// temporary folder, started by its absolute path and ended by its process
// id. OpenSSH finds ~/.ssh through the password database, so the client is
// told its key and known hosts through QBP_SSH_COMMAND instead.

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include <csignal>
#include <unistd.h>

class TThrowawaySshd {
public:
    static inline const QString SshdProgram = QStringLiteral("/usr/sbin/sshd");
    static constexpr int WaitMs = 20000;

    QTemporaryDir Dir;
    int Port = 0;
    // Where the far side's servers put their sockets and telephones.
    QString FarFolder;
    QString AllowedTelephone;

    // Why it cannot run here; empty when it runs.
    QString Start(const QString& allowedTelephone, const QString& farServerProgram)
    {
        AllowedTelephone = allowedTelephone;
        if (!Dir.isValid())
            return QStringLiteral("no temporary folder");
        if (!QFileInfo(SshdProgram).isExecutable())
            return SshdProgram + QStringLiteral(" is not installed (package openssh-server)");
        if (!QDir().mkpath(QStringLiteral("/run/sshd")))
            return QStringLiteral("/run/sshd cannot be made");
        FarFolder = Dir.filePath(QStringLiteral("far"));
        QDir().mkpath(FarFolder);
        for (const char* key : {"host_key", "user_key", "forced_key", "stranger_key", "anna_key", "bob_key"})
            if (!MakeKey(QString::fromLatin1(key)))
                return QStringLiteral("ssh-keygen failed");
        QFile authorized(Path("authorized_keys"));
        if (!authorized.open(QIODevice::WriteOnly))
            return QStringLiteral("authorized_keys cannot be written");
        authorized.write(Read("user_key.pub"));
        const QByteArray bridge = "restrict,command=\"" + QFile::encodeName(farServerProgram) + " --bridge "
                                + allowedTelephone.toUtf8();
        authorized.write(bridge + "\" " + Read("forced_key.pub"));
        // Two people's keys into the one account, each named by its forced command.
        authorized.write(bridge + " --as anna\" " + Read("anna_key.pub"));
        authorized.write(bridge + " --as bob\" " + Read("bob_key.pub"));
        authorized.close();
        return Launch();
    }

    // A fresh sshd with the same keys and folders, on the same port when it
    // is still free. No port is opened here to find one: a port whose
    // connection is refused is tried, and the next when sshd cannot have it.
    QString Launch()
    {
        QString why = QStringLiteral("no free port on 127.0.0.1");
        int port = Port > 0 ? Port : 20000 + int(::getpid() % 20000);
        for (int tries = 0; tries < 40 && (port = RefusedPort(port)) > 0; ++tries, ++port) {
            why = LaunchOn(port);
            if (why.isEmpty())
                break;
        }
        return why;
    }

    // The first port from `from` on whose connection 127.0.0.1 refuses:
    // nothing listens there. -1 when none is found nearby.
    static int RefusedPort(int from)
    {
        for (int port = from; port < from + 100 && port < 65536; ++port) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (!socket.waitForConnected(500) && socket.error() == QAbstractSocket::ConnectionRefusedError)
                return port;
        }
        return -1;
    }

    ~TThrowawaySshd() { Kill(); }

    // sshd and every process of its sessions, at once, by process id.
    void Kill()
    {
        if (Sshd.state() == QProcess::NotRunning)
            return;
        for (const qint64 pid : Descendants(Sshd.processId()))
            ::kill(pid_t(pid), SIGKILL);
        Sshd.kill();
        Sshd.waitForFinished(WaitMs);
    }

    QString Path(const char* name) const { return Dir.filePath(QLatin1String(name)); }

    // ssh with the key and the known hosts given, nothing of ~/.ssh.
    QString SshCommand(const char* key = "user_key", const char* knownHosts = "known_hosts") const
    {
        return QStringLiteral("ssh -F none -i %1 -o IdentitiesOnly=yes -o IdentityAgent=none -o UserKnownHostsFile=%2 "
                              "-o GlobalKnownHostsFile=/dev/null")
            .arg(Path(key), Path(knownHosts));
    }

    // The same, across a network of that round trip: the connection goes
    // through the delay relay (tests/DelayRelay.cpp) as ssh's ProxyCommand.
    QString SshCommandAcross(const QString& relayProgram, int roundTripMs, const char* key = "user_key") const
    {
        return SshCommand(key) + QStringLiteral(" -o \"ProxyCommand=%1 %2 %h %p\"").arg(relayProgram).arg(roundTripMs);
    }

    QString Address(const QString& telephone) const
    {
        return QStringLiteral("ssh://127.0.0.1:%1/%2").arg(Port).arg(telephone);
    }

    // The socket of a far server of that name, as unix:PATH.
    QString FarSocket(const QString& telephone) const
    {
        return QStringLiteral("unix:%1/qbp-%2/%3.socket").arg(FarFolder).arg(::getuid()).arg(telephone);
    }

    // A server of the far side as its user starts it: a fresh telephone at
    // that line speed, its sockets and data in FarFolder.
    void StartFarServer(QProcess& server, const QString& program, const QString& telephone, int baud) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), FarFolder);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), FarFolder);
        server.setProcessEnvironment(environment);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(program, {QStringLiteral("--name"), telephone, QStringLiteral("--baud"), QString::number(baud),
                               QStringLiteral("--fresh")});
    }

private:
    QProcess Sshd;

    QString LaunchOn(int port)
    {
        Port = port;
        QString environment = QStringLiteral("TMPDIR=%1 XDG_DATA_HOME=%1 QT_QPA_PLATFORM=offscreen").arg(FarFolder);
        // The sanitizers' settings of the test reach the far programs too.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                environment += QStringLiteral(" %1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
        QFile config(Path("sshd_config"));
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("sshd_config cannot be written");
        config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3\n"
                                    "UsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                                    "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                    "PidFile none\nLogLevel ERROR\nSetEnv %4\n")
                         .arg(Port)
                         .arg(Path("host_key"), Path("authorized_keys"), environment)
                         .toUtf8());
        config.close();
        QFile known(Path("known_hosts"));
        if (!known.open(QIODevice::WriteOnly))
            return QStringLiteral("known_hosts cannot be written");
        known.write(QStringLiteral("[127.0.0.1]:%1 ").arg(Port).toUtf8() + Read("host_key.pub"));
        known.close();
        Sshd.setProgram(SshdProgram);
        Sshd.setArguments({QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), Path("sshd_config")});
        // sshd's own lines (a probe below closing at once, say) go to its log.
        Sshd.setStandardOutputFile(QProcess::nullDevice());
        Sshd.setStandardErrorFile(Path("sshd.log"));
        Sshd.start();
        if (!Sshd.waitForStarted(WaitMs))
            return QStringLiteral("sshd does not start");
        const bool listening = QTest::qWaitFor([this] {
            if (Sshd.state() != QProcess::Running)
                return true;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(Port));
            return socket.waitForConnected(200);
        }, WaitMs);
        if (!listening || Sshd.state() != QProcess::Running)
            return QStringLiteral("sshd ended at once, exit code %1: %2")
                .arg(Sshd.exitCode())
                .arg(QString::fromLocal8Bit(Read("sshd.log")).trimmed());
        return {};
    }

    QByteArray Read(const char* name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool MakeKey(const QString& name)
    {
        QProcess keygen;
        keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                     QStringLiteral("-N"), QString(), QStringLiteral("-f"), Dir.filePath(name)});
        return keygen.waitForFinished(WaitMs) && keygen.exitStatus() == QProcess::NormalExit && keygen.exitCode() == 0;
    }

    static QList<qint64> Descendants(qint64 root)
    {
        std::multimap<qint64, qint64> children;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!number || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1)
                children.emplace(fields.at(1).toLongLong(), pid);
        }
        QList<qint64> found;
        QList<qint64> open{root};
        while (!open.isEmpty()) {
            const qint64 parent = open.takeFirst();
            for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
                found << it->second;
                open << it->second;
            }
        }
        return found;
    }
};
