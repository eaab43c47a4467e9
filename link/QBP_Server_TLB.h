#pragma once

// TQBP_AutoServ: the loader's link to the QBP server, a client of the framed
// protocol of protocol/QbpProtocol.h.

#include "link/DeviceLink.h"
#include "link/Transport.h"
#include "protocol/QbpCaller.h"
#include "protocol/QbpProtocol.h"
#include "protocol/ServerAddress.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include <stdexcept>

// The error of a call during which the server went away.
class TQbpConnectionLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error of a call that the server answered with a refusal.
class TQbpCallRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The frames go over a transport (Transport.h): a local socket, or the
// standard input and output of the system's ssh for a server on another
// machine.
//
// The conversation's calls (DeviceLink.h) never wait: each is posted, and its
// result comes back as an event, a channel opened or refused, the line's
// state, or the connection lost with its reason when a call failed or its
// result did not come within CallTimeoutMs. The first call of a connection
// begins it: the server's start or the login may take seconds, at most
// StartTimeoutMs, and calls made meanwhile go once the server has answered
// (Hello). A server older than this side refuses its version and ends the
// connection: the next one speaks the version before, down to the oldest.
// Events are delivered one at a time through the event loop, never inside a
// call. A lost server leaves the component disconnected; the next call
// connects afresh. Answers (OnReceive, OnTimeOut, OnDropped), channels, line
// states and OnStartUp of a connection that has ended by the time they would
// be delivered are dropped: nothing sent on it can be followed up; OnQuit and
// the loss itself are delivered unless a newer connection has been begun.
//
// The service calls (Connect, ShowConnectDialog, Configure, LineState,
// SaveRam, ReadRam, ResetTelephone, TranscriptLines) wait for their result,
// for k7load and tools; an error (std::runtime_error) names the operation in
// German words. While such a call waits for a server's start or a login the
// event loop runs, user input held back.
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

    // Waits until the server has answered: a service call's first step.
    void Connect();
    void Disconnect();
    // For a program that ends: the channel let go of, waited for until the
    // server has taken it (its log says so, not that the connection ended),
    // then the connection ended. A server gone meanwhile changes nothing.
    void CloseAndDisconnect();
    bool Connected() const override { return bool(Transport); }
    std::uint64_t ConnectionNumber() const override { return Transport ? Connection : 0; }

    TRequestId OpenChannel(std::uint8_t channel) override;
    void CloseChannel() override;
    TRequestId SendCommand(std::uint8_t command) override;
    TRequestId SendBlock(const QByteArray& block) override;
    TRequestId AskLineState() override;
    int BlocksInFlight() const override;
    TRequestId QueueBlock(const QByteArray& block, bool beginsTurn) override;
    void DropQueued() override;
    // Blocks on their way at once to a server where they wait: all of a
    // program image, so that even with no line time a far telephone costs
    // one round trip, not one per block (the server takes up to
    // TQbpServer::MaxQueuedBlocks).
    static constexpr int QueuedBlocksInFlight = 128;

    // Service calls of qbp-server for tests, tools and the telephone's
    // dialog. The server's dialog opens beside the caller's window, when
    // given. The telephone's settings as "key=value" pairs, its state as
    // lines of them, its RAM written to a file of the server's machine or
    // read here, the telephone made as new, and the transcript's lines after
    // the count of lines seen (which is moved on), with the count of all.
    void ShowConnectDialog(const QRect& beside = QRect());
    void Configure(const QString& settings);
    QString LineState();
    void SaveRam(const QString& fileName);
    QByteArray ReadRam();
    void ResetTelephone();
    QStringList TranscriptLines(std::uint64_t& seen, std::uint64_t* all);

    // Ends a service call's wait of seconds under way (a server starting,
    // the login on another machine): the connection it was for fails and is
    // dropped. For a program asked to end meanwhile; without such a wait,
    // nothing.
    void AbandonWait();

signals:
    // A wait of seconds begins (a server starting, the login on another
    // machine), with what it waits for; an empty text when it is over.
    void WaitNotice(const QString& text);

private:
    // What a posted call's result is for.
    enum class TPurpose : std::uint8_t {
        Greeting, // Hello: the connection is made, or its version refused
        Ignored,  // Introduce: nothing this side needs
        Plain,    // only its failure counts: it ends the connection
        Channel,  // OpenChannel: OnChannel
        State,    // LineState: OnLineState
    };
    struct TCall {
        TCall() = default;
        TCall(TQbpOperation operation, QByteArray argument, TPurpose purpose, QByteArray sent = QByteArray())
            : Operation(operation), Argument(std::move(argument)), Purpose(purpose), Sent(std::move(sent))
        {
        }
        TQbpOperation Operation = TQbpOperation::Hello;
        QByteArray Argument;
        TPurpose Purpose = TPurpose::Plain;
        QByteArray Sent;          // a request for the telephone: its bytes
        TRequestId Request = 0;
        std::uint8_t Channel = 0; // OpenChannel's
    };
    struct TPendingEvent {
        enum TKind : std::uint8_t { Lost, StartUp, Quit, Receive, TimeOut, Dropped, Channel, State } Kind = Lost;
        QByteArray Data;
        TRequestId Request = 0;
        QString Text;        // the loss's reason, the refusal, the line's state
        bool Opened = false; // a channel's
        std::uint64_t Connection = 0; // the one it came on
    };

    // A call of the conversation: connecting first, held until the server
    // has answered, then written; the id of its request, if it has one.
    TRequestId Post(TCall call);
    void WriteHeld();
    void Write(const TCall& call);
    // A connection begun where there is none; one attempt in Version.
    void BeginConnection();
    void Open();
    void Greeting(const TQbpResult& result);
    // The connection failed before the server answered: tried again once
    // when worth it, else lost with the reason.
    void NotGreeted(const QString& reason, bool refused);
    void Introduce();
    TQbpResult Call(TQbpOperation operation, const QByteArray& argument = {});
    // waitMs: the call's bound; CallTimeoutMs when none is given.
    TQbpResult Exchange(TQbpOperation operation, const QByteArray& argument, int waitMs = 0);
    // The one way a service call waits for its server: with the event loop
    // running while the transport says the wait takes seconds, else on the
    // transport alone. False when AbandonWait ended it.
    [[nodiscard]] bool Pause(const QDeadlineTimer& deadline);
    void ReadFrames();
    void TakeResult(std::uint32_t id, const TQbpResult& result, TQbpOperation operation);
    // The connection ends with the reason; told unless a service call's
    // wait reports it to its caller and nothing of the conversation waited.
    void Lose(const QString& reason);
    void SocketLost();
    void DropSocket();
    void QueueEvent(TPendingEvent event);
    void DeliverEvent();
    // The request an answer event names, or the oldest awaiting one.
    TRequestId Answered(QByteArray& data);

    TServerAddress Where;
    // The connection's, while there is one.
    std::unique_ptr<TTransport> Transport;
    std::uint64_t Connection = 0;
    TQbpCaller Caller;
    std::uint16_t Version = QbpProtocolVersion; // said in the attempt under way
    int Attempt = 0;
    bool Greeted = false;
    QString Notice; // the wait of seconds of the attempt under way
    std::uint16_t ServerVersion = 0;
    std::deque<TCall> Held;            // posted, waiting for the server's answer or a channel's
    bool ChannelAwaited = false;       // an OpenChannel's result, which what is held waits for
    std::map<std::uint32_t, TCall> Posted; // written, their results not yet read
    int Channel = -1; // the channel opened last, while it is open
    std::map<std::uint32_t, TRequestId> Named; // version 5 on: the calls whose requests await an answer
    std::deque<TRequestId> AnswersDue;         // before: those requests in order
    TRequestId LastRequest = 0;
    QTimer PostedOverdue;
    bool ServerQuit = false;
    bool InCall = false;
    // A service call's wait of seconds under way, if any; it says itself
    // whether it was abandoned.
    struct TWait;
    TWait* Waiting = nullptr;
    int ServiceWaits = 0; // a service call waits, and reports a loss to its caller
    QString LastLoss;     // why the connection ended last
    std::deque<TPendingEvent> PendingEvents;
    bool DeliveryQueued = false;
};
