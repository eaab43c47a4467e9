#pragma once

#include "protocol/Holders.h"
#include "protocol/QbpProtocol.h"
#include "server/ActivityLog.h"
#include "server/K7Telephone.h"
#include "server/ListenSocket.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLocalSocket;
class TConnectDialog;

// A user's name by number; the number where the system knows no name.
QString QbpUserName(std::optional<std::uint32_t> user);
class TTelephoneStore;
class TTranscript;

// The QBP server: hosts numbered channels for its clients on a local socket
// and carries their commands and blocks over the line to the telephone, one
// exchange at a time, answering each with OnReceive or OnTimeOut.
class TQbpServer : public QObject {
    Q_OBJECT
public:
    // A server that a client started (autoExit) ends by itself a while
    // after its last client has gone, or when nobody comes at all.
    TQbpServer(TK7Telephone& telephone, bool autoExit, QObject* parent = nullptr);
    ~TQbpServer() override;

    // Starts listening; false, with the reason, when the name is taken by a
    // running server or the socket cannot be made.
    bool Listen(const QString& serverName, QString* error);

    // Tells every client OnQuit, lets them go, removes the socket and ends
    // the program.
    void Quit();

    // Every exchange on the line goes into the transcript, which outlives
    // the server.
    void SetTranscript(TTranscript* transcript) { Transcript = transcript; }

    // The file that keeps the telephone: written before the socket goes,
    // so a server started next under the name finds the latest state. Its
    // messages show in the dialog.
    void SetTelephoneStore(TTelephoneStore* store);

    static constexpr int GraceMs = 2000;
    static constexpr int FirstClientWaitMs = 15000;
    static constexpr int FrameCompletionMs = 5000;
    // Bounds that keep clients from filling the server's memory: the
    // requests of one client and of all clients waiting for the line or on
    // it, what a client was sent but did not take, and the connections at
    // once.
    static constexpr int MaxWaitingRequests = 16;
    static constexpr int MaxLineQueue = 64;
    // Queued blocks (QueueBlock) have bounds of their own, per client: a
    // whole program image (at most 131 blocks of 251 bytes for 32 KiB), so
    // that a far client can have all of it waiting here and pay one round
    // trip, not one per block; and its bytes, so that 64 clients hold at
    // most 4 MiB. A dropped block not yet reported counts as a block; it
    // keeps no bytes.
    static constexpr int MaxQueuedBlocks = 132;
    static constexpr qint64 MaxQueuedBytes = 64 * 1024;
    static constexpr qint64 MaxUnsentBytes = 1 << 20;
    // Connections: those greeted in all and per person (the account, or the
    // name a bridge vouched for), and those not yet greeted.
    static constexpr int MaxClients = 64;
    static constexpr int MaxConnectionsPerPerson = 16;
    static constexpr int MaxUngreeted = 16;
    // Error texts are cut to this many bytes, far below a frame's size.
    static constexpr int MaxErrorTextBytes = 1024;

    // The user at the other end of a client's socket (SO_PEERCRED): the
    // holder of a channel is named by it unless a bridge names the person.
    // Tests put another user in its place.
    std::function<std::optional<std::uint32_t>(const QLocalSocket&)> PeerUser;

    // The server's state as LineState gives it.
    QString ServerState() const;
    // What the log says of the telephone's use; tests read its lines.
    TActivityLog Activity;

private:
    struct TClient {
        std::uint64_t Id = 0;
        QLocalSocket* Socket = nullptr;
        TQbpFrameDecoder Decoder;
        bool Greeted = false;
        bool Called = false; // it has made a call
        std::uint16_t Version = 0; // the protocol version of its Hello
        std::optional<std::uint32_t> User; // empty where the system does not tell
        QString Person; // as a bridge named it (Vouch); empty for User's name
        QString ReportedUser, ReportedHost, ReportedProgram; // as it says itself (Introduce)
        int Channel = -1; // the channel it holds, -1 for none
        // A queued block was refused, went unanswered or was dropped: its
        // queued blocks go no further until one begins a new turn.
        bool TurnBroken = false;
        QDateTime HeldSince;
        QTimer FrameTimer;
    };
    struct TExchange {
        std::uint64_t ClientId = 0;
        std::uint32_t CallId = 0; // the call that sent it, named in its answer
        std::uint8_t Channel = 0;
        QByteArray Request;
        bool Queued = false;  // sent with QueueBlock: goes only while its turn holds
        bool Dropped = false; // never goes to the telephone; OnDropped in its place, no bytes kept
    };

    void AcceptClients();
    void MakeRoomToGreet();
    // Why a client may not be greeted; empty when it may.
    QString AdmissionRefusal(const TClient& client) const;
    // The person behind a client: as a bridge named it, else its account.
    static QString PersonName(const TClient& client);
    void ReadClient(std::uint64_t id);
    void RemoveClient(std::uint64_t id);
    TClient* Find(std::uint64_t id);
    // Handles one call; false ends the client's connection.
    bool HandleCall(TClient& client, const TQbpCall& call);
    void SendResult(TClient& client, std::uint32_t id, bool ok, const QByteArray& data = {});
    void SendError(TClient& client, std::uint32_t id, const QString& text);
    void SendEvent(TClient& client, TQbpEventId id, const QByteArray& data = {});
    // An answer to the request that the call sent: named for a client of
    // version 5 on, in the order of its requests for older ones.
    void SendAnswer(TClient& client, TQbpEventId id, std::uint32_t call, const QByteArray& data = {});
    void ShowConnectDialog(const std::optional<QRect>& beside);
    // The client as the holder of its channel, or as the one who used the
    // telephone.
    TQbpHolder Holder(const TClient& client) const;
    void Introduce(TClient& client, const QByteArray& report);
    // The client's request on the line on channel 0; empty for none.
    QByteArray OnLine(const TClient& client) const;
    void LetGoOfChannel(TClient& client);
    // The client's queued blocks still waiting are dropped, and so are
    // those that follow until one begins a new turn.
    void BreakTurn(TClient& client);
    bool QueueRequest(TClient& client, std::uint32_t callId, const QByteArray& request, bool queued);

    // The line: a queue of exchanges, the one under way and its end.
    void RunLine();
    bool BeginExchange(const TExchange& exchange);
    void FinishExchange();
    void LineTimerFired();
    void SaveTelephone();

    TK7Telephone& Telephone;
    bool AutoExit = false;
    TListenSocket Listening;
    std::map<std::uint64_t, std::unique_ptr<TClient>> Clients;
    std::map<int, std::uint64_t> ChannelHolders;
    std::uint64_t NextClientId = 1;
    QTimer ExitTimer;
    QPointer<TConnectDialog> Dialog;

    std::deque<TExchange> LineQueue;
    bool LineBusy = false;
    TExchange Pending;
    TTelephoneAnswer PendingAnswer;
    std::chrono::steady_clock::time_point PendingDue;
    QTimer LineTimer;
    TTranscript* Transcript = nullptr;
    TTelephoneStore* Store = nullptr;
};
