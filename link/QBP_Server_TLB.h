#pragma once

// TQBP_AutoServ: the loader's link to the QBP server, a client of the framed
// protocol of protocol/QbpProtocol.h.

#include "link/DeviceLink.h"
#include "protocol/ServerAddress.h"
#include "protocol/QbpProtocol.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <deque>
#include <optional>

#include <stdexcept>
#include <string>

class QEventLoop;
class QIODevice;
class QLocalSocket;
class TSshTransport;

// The error of a call during which the server went away.
class TQbpConnectionLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TConnectKind {
    ckRunningOrNew,    // the running server, else start one and use it
    ckRunningInstance, // the running server only
};

// The qbp-server to start: the one in ownFolder (the build folder, or an
// installed bin folder beside the loader), else the one on the search path.
QString FindServerProgram(const QString& ownFolder);

// The frames go over a local socket, or over the standard input and output
// of the system's ssh for a server on another machine (SshTransport.h); the
// first call there waits also for the login, at most StartTimeoutMs, with
// the event loop running as while a server starts, and ssh's own reason
// ends it early.
// Calls are synchronous: each writes its call and waits, at most
// CallTimeoutMs, for the result; an error (std::runtime_error) names the
// operation in German words. Starting a server waits, at most StartTimeoutMs,
// with the event loop running (user input held back until the wait is over)
// and ends as soon as the started program has ended; the error then gives
// the reason it wrote to its standard error, which goes to a log file beside
// the socket (QbpServerFile). No event is delivered while a server starts
// or the login goes on, and an operation called meanwhile fails. Events
// read during a call are queued and delivered one at a time through the
// event loop, never inside a call. A lost server leaves the component
// disconnected; the next call connects afresh. Answers (OnReceive,
// OnTimeOut) and OnStartUp of a connection that has ended by the time they
// would be delivered are dropped: nothing sent on it can be followed up;
// OnQuit and the loss itself are delivered unless a newer connection has
// been made meanwhile.
class TQBP_AutoServ : public TDeviceLink {
    Q_OBJECT
public:
    explicit TQBP_AutoServ(QObject* parent = nullptr);
    ~TQBP_AutoServ() override;

    // Nothing connects on its own: the first operation does.
    TConnectKind ConnectKind = ckRunningOrNew;
    // The local server's name, used while Address is Local.
    QString ServerName = QbpDefaultServerName;
    // Where the server is: Local (ServerName, started as ConnectKind says),
    // a socket path (never started), or a server on another machine through
    // ssh. Takes effect at the next connection.
    void SetAddress(const TServerAddress& address);
    TServerAddress Address() const;
    // The program started when no server runs; empty for FindServerProgram
    // of this program's folder.
    QString ServerProgram;
    int CallTimeoutMs = 5000;
    int StartTimeoutMs = 15000;

    void Connect() override;
    void Disconnect();
    bool Connected() const override { return Link != nullptr; }
    std::uint64_t ConnectionNumber() const override { return Link ? Connection : 0; }

    // The server's dialog opens beside the caller's window, when given.
    void ShowConnectDialog(const QRect& beside = QRect());
    std::int16_t SendCommand(std::uint8_t command) override;
    std::int16_t OpenChannel(std::uint8_t channel) override;
    QString ChannelRefusal() const override { return Refusal; }
    bool QuitAnnounced() const override;
    std::int16_t CloseChannel() override;
    std::int16_t SendBlock(const QByteArray& block) override;

    // Service calls of qbp-server for tests and tools: the telephone's
    // settings as "key=value" pairs, its state as lines of them, and its RAM
    // written to a file.
    void Configure(const QString& settings);
    QString LineState() override;
    void SaveRam(const QString& fileName);

    // Ends a wait of seconds under way (a server starting, the login on
    // another machine): the connection it was for fails and is dropped.
    // For a program asked to end meanwhile; without such a wait, nothing.
    void AbandonWait();

signals:
    // A wait of seconds begins (a server starting, the login on another
    // machine), with what it waits for; an empty text when it is over.
    void WaitNotice(const QString& text);

private:
    struct TPendingEvent {
        std::uint8_t DispatchId = 0; // 0: the connection was lost
        QByteArray Data;
        QString Message;
        std::uint64_t Connection = 0; // the one it came on
    };

    void ConnectOnce();
    QLocalSocket* ConnectLocal();
    TSshTransport* ConnectSsh();
    void Attach(QIODevice* link);
    TQbpResult Call(TQbpOperation operation, const QByteArray& argument = {});
    // waitMs: the call's bound; CallTimeoutMs when none is given. painting:
    // the event loop runs while the answer is awaited (RunWaitLoop).
    TQbpResult Exchange(TQbpOperation operation, const QByteArray& argument, int waitMs = 0, bool painting = false);
    bool LinkOpen() const;
    QString LostText() const;
    QString LocalSocketName() const;
    bool TryConnect(QLocalSocket& socket) const;
    // Starts the server; its process id.
    qint64 StartServer(const QString& logPath);
    void AwaitStartedServer(QLocalSocket& socket, qint64 pid, const QString& logPath);
    // True when AbandonWait ended it.
    [[nodiscard]] bool RunWaitLoop(QEventLoop& loop);
    void ReadFrames();
    void SocketLost();
    void DropSocket();
    static std::string CallError(TQbpOperation operation, const QString& text);
    [[noreturn]] static void FailCall(TQbpOperation operation, const QString& text);
    void QueueEvent(TPendingEvent event);
    void DeliverEvent();

    TServerAddress Where;
    // The connection: a local socket, or ssh's standard input and output.
    QIODevice* Link = nullptr;
    QLocalSocket* Socket = nullptr;
    TSshTransport* Ssh = nullptr;
    std::uint64_t Connection = 0;
    TQbpFrameDecoder Decoder;
    bool ProtocolBroken = false;
    bool ServerQuit = false;
    QString Refusal;
    bool InCall = false;
    // The wait of seconds under way (RunWaitLoop), if any.
    QEventLoop* Waiting = nullptr;
    bool WaitAbandoned = false;
    std::uint32_t NextCallId = 1;
    std::uint32_t AwaitedId = 0;
    std::optional<TQbpResult> AwaitedResult;
    std::deque<TPendingEvent> PendingEvents;
    bool DeliveryQueued = false;
};
