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
// machine. Calls are synchronous: each writes its call and waits, at most
// CallTimeoutMs, for the result; an error (std::runtime_error) names the
// operation in German words. Across a network (ssh) the event loop runs
// while a call of the conversation (OpenChannel, CloseChannel, SendCommand,
// SendBlock) waits, user input held back, so the window keeps painting; the
// service calls wait on the transport alone, as nothing may run meanwhile
// in the dialogs that make them.
// Blocks queued at a server of version 4 or later (QueueBlock, DropQueued)
// do not wait at all: a failed one, or one whose result does not come
// within CallTimeoutMs, ends the connection as a loss, with the reason. The
// first call of a connection may wait
// seconds, at most StartTimeoutMs, for a server to start or a login: then
// the event loop runs (user input held back until the wait is over), and a
// server that ended or ssh's own reason ends the wait at once, with its
// reason (a started server's log, beside its socket, QbpServerFile). No
// event is delivered during that wait, and an operation called meanwhile
// fails. Events read during a call are queued and delivered one at a time
// through the event loop, never inside a call. A lost server leaves the
// component disconnected; the next call connects afresh. Answers
// (OnReceive, OnTimeOut) and OnStartUp of a connection that has ended by the
// time they would be delivered are dropped: nothing sent on it can be
// followed up; OnQuit and the loss itself are delivered unless a newer
// connection has been made meanwhile.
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
    // Not yet while the first answer is awaited with the event loop running.
    bool Connected() const override;
    std::uint64_t ConnectionNumber() const override { return Connected() ? Connection : 0; }

    // The server's dialog opens beside the caller's window, when given.
    void ShowConnectDialog(const QRect& beside = QRect());
    TRequestId SendCommand(std::uint8_t command) override;
    std::int16_t OpenChannel(std::uint8_t channel) override;
    QString ChannelRefusal() const override { return Refusal; }
    bool QuitAnnounced() const override;
    std::int16_t CloseChannel() override;
    TRequestId SendBlock(const QByteArray& block) override;
    int BlocksInFlight() const override;
    TRequestId QueueBlock(const QByteArray& block, bool beginsTurn) override;
    void DropQueued() override;
    // Blocks on their way at once to a server where they wait: all of a
    // program image, so that even with no line time a far telephone costs
    // one round trip, not one per block (the server takes up to
    // TQbpServer::MaxQueuedBlocks).
    static constexpr int QueuedBlocksInFlight = 128;

    // Service calls of qbp-server for tests, tools and the telephone's
    // dialog: the telephone's settings as "key=value" pairs, its state as
    // lines of them, its RAM written to a file of the server's machine or
    // read here, the telephone made as new, and the transcript's lines after
    // the count of lines seen (which is moved on), with the count of all.
    void Configure(const QString& settings);
    QString LineState() override;
    void SaveRam(const QString& fileName);
    QByteArray ReadRam();
    void ResetTelephone();
    QStringList TranscriptLines(std::uint64_t& seen, std::uint64_t* all);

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
        TRequestId Request = 0; // for an answer: the request it answers
        QString Message;
        std::uint64_t Connection = 0; // the one it came on
    };

    // worthAgain: whether a connection lost at once is worth a second try;
    // version: the protocol version this side speaks on it.
    void ConnectOnce(bool& worthAgain, std::uint16_t version);
    // Tells the server who runs this client, as far as it can tell.
    void Introduce();
    TQbpResult Call(TQbpOperation operation, const QByteArray& argument = {});
    // A call of the conversation: across a network it waits with the event loop running.
    TQbpResult ConversationCall(TQbpOperation operation, const QByteArray& argument = {});
    // waitMs: the call's bound; CallTimeoutMs when none is given.
    TQbpResult Exchange(TQbpOperation operation, const QByteArray& argument, int waitMs = 0);
    // A call whose result is not awaited.
    void Post(TQbpOperation operation, const QByteArray& argument = {});
    // A posted call failed, or its result is overdue: the connection is lost.
    void PostFailed(TQbpOperation operation, const QString& reason);
    // The one way the link waits for its server: with the event loop running
    // while the transport says the wait takes seconds, else on the transport
    // alone. False when AbandonWait ended it.
    [[nodiscard]] bool Pause(const QDeadlineTimer& deadline);
    void ReadFrames();
    void SocketLost();
    void DropSocket();
    void QueueEvent(TPendingEvent event);
    // The id of the request that the call made last sent; a server before
    // version 5 answers in order, and the answer is paired here by position.
    TRequestId Sent(const QByteArray& request);
    // The request an answer event names, or the oldest awaiting one.
    TRequestId Answered(QByteArray& data);
    void DeliverEvent();

    TServerAddress Where;
    // The connection's, while there is one.
    std::unique_ptr<TTransport> Transport;
    std::uint64_t Connection = 0;
    TQbpCaller Caller;
    std::uint16_t ServerVersion = 0;
    int Channel = -1; // the channel opened last, while it is open
    std::deque<std::uint32_t> AnswersDue; // before version 5: the calls whose requests await an answer
    QTimer PostedOverdue;
    bool ServerQuit = false;
    QString Refusal;
    bool InCall = false;
    bool Painting = false; // the call under way lets the event loop run across a network
    // The wait of seconds under way, if any; it says itself whether it was
    // abandoned.
    struct TWait;
    TWait* Waiting = nullptr;
    std::deque<TPendingEvent> PendingEvents;
    bool DeliveryQueued = false;
};
