/*
 * Opens the connection to a server and, for a local socket, carries it from the first attempt to
 * its end. OpenTransport hands an ssh address to its own transport; otherwise it tries the socket
 * once and starts a server only if nothing answers and the caller's kind allows it. While a
 * started server comes up, a timer drives Look, State says Opening and Write collects bytes in
 * Held; Look sends them once the server answers. News reaches the link through the Activity
 * signal.
 */
#include "link/Transport.h"

#include "link/SshTransport.h"
#include "protocol/QbpProtocol.h"
#include "protocol/ServerStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>
#include <optional>
#include <stdexcept>

namespace {

constexpr int ConnectAttemptMs = 1000;

// A local server's socket; when a server is started for it, the transport
// opens once that server answers.
class TLocalTransport : public TTransport {
public:
    TLocalTransport(const QString& socketName, QObject* parent)
        : TTransport(parent), SocketName(socketName)
    {
        connect(&Socket, &QLocalSocket::readyRead, this, &TTransport::Activity);
        connect(&Socket, &QLocalSocket::disconnected, this, &TTransport::Activity);
    }

    bool Connect()
    {
        Socket.abort();
        Socket.connectToServer(SocketName);
        return Socket.waitForConnected(ConnectAttemptMs);
    }

    // Starts the server and looks for it every few milliseconds, through the
    // event loop that the link's wait runs, until it answers or has ended.
    void Start(const QString& program, bool besideThis, const QString& serverName)
    {
        Starting.emplace(program, besideThis, serverName, SocketName);
        Poll.setInterval(TServerStart::PollMs);
        connect(&Poll, &QTimer::timeout, this, &TLocalTransport::Look);
        Poll.start();
    }

    TState State() const override
    {
        // The socket is asked first, so a connected one is Open whatever the timer does; without a
        // connection, the running timer is what tells Opening from Ended.
        if (Socket.state() == QLocalSocket::ConnectedState)
            return Open;
        return Poll.isActive() ? Opening : Ended;
    }
    bool Reached() const override { return !Starting || StartAnswered; }
    void Write(const QByteArray& bytes) override
    {
        if (State() == Opening) {
            Held += bytes;
            return;
        }
        // Out at once, not when the event loop comes round: another client
        // of the server may be asked meanwhile.
        Socket.write(bytes);
        Socket.flush();
    }
    QByteArray ReadAll() override { return Socket.isOpen() ? Socket.readAll() : QByteArray(); }
    void WaitForBytes(int ms) override { Socket.waitForReadyRead(ms); }
    // Answered is set by Greeted, later than StartAnswered: the notice stays until the first call
    // is answered, not just until the socket connects.
    QString WaitNotice() const override { return Starting && !Answered ? Starting->NoticeText() : QString(); }
    QString OverdueText() const override { return Reached() ? TTransport::OverdueText() : Starting->OverdueText(); }
    QString LossText() const override
    {
        return Reached() ? QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen") : Starting->EndedText();
    }
    void Greeted() override { Answered = true; }
    bool TryAgain() const override { return true; }
    void End() override
    {
        Poll.stop();
        // flush writes what it can now, and disconnectFromServer lets the rest go out before
        // closing; abort in Drop discards it.
        Socket.flush();
        Socket.disconnectFromServer();
    }
    void Drop() override
    {
        Poll.stop();
        Socket.abort();
    }

private:
    void Look()
    {
        // A new attempt is made only from the unconnected state, so one still under way is left to
        // finish; the callback reports whether the socket is connected by now.
        const TServerStart::TLook seen = Starting->Look([this] {
            if (Socket.state() == QLocalSocket::UnconnectedState)
                Socket.connectToServer(SocketName);
            return Socket.state() == QLocalSocket::ConnectedState;
        });
        if (seen == TServerStart::Waiting)
            return;
        // The timer stops for success and failure alike; with no connection this turns State to
        // Ended, and LossText then gives the start's own sentence.
        Poll.stop();
        StartAnswered = seen == TServerStart::Answered;
        if (StartAnswered) {
            Socket.write(Held);
            Held.clear();
        }
        emit Activity();
    }

    QString SocketName;
    QLocalSocket Socket;
    std::optional<TServerStart> Starting;
    QTimer Poll;
    QByteArray Held;
    bool StartAnswered = false;
    bool Answered = false;
};

} // namespace

QString TTransport::OverdueText() const
{
    return QStringLiteral("Der QBP-Server antwortet nicht");
}

// Whoever holds the result must release it before parent is destroyed, because a parent deletes
// its children too.
std::unique_ptr<TTransport> OpenTransport(const TServerAddress& address, TConnectKind kind,
                                          const QString& serverProgram, QObject* parent)
{
    if (address.Kind == TServerAddress::Ssh) {
        auto ssh = std::make_unique<TSshTransport>(address, parent);
        ssh->Begin();
        return ssh;
    }
    const bool socketPath = address.Kind == TServerAddress::SocketPath;
    // Made absolute because QLocalSocket on Unix looks for a relative name in the temporary
    // folder, not in the working one.
    const QString socketName = socketPath ? QFileInfo(address.Path).absoluteFilePath() : QbpSocketName(address.Name);
    auto local = std::make_unique<TLocalTransport>(socketName, parent);
    if (local->Connect())
        return local;
    // A socket given by its path belongs to a server started elsewhere.
    if (socketPath)
        throw std::runtime_error(QStringLiteral("Am Socket \"%1\" antwortet kein QBP-Server")
                                     .arg(QDir::toNativeSeparators(socketName))
                                     .toStdString());
    if (kind == ckRunningInstance)
        throw std::runtime_error(QStringLiteral("Der QBP-Server \"%1\" läuft nicht").arg(address.Name).toStdString());
    const bool beside = serverProgram.isEmpty();
    local->Start(beside ? FindServerProgram(QCoreApplication::applicationDirPath()) : serverProgram, beside, address.Name);
    return local;
}
