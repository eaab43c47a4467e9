#pragma once

// A QBP server played by the test, for what qbp-server never does: broken
// or cut-off frames, OnQuit, closing at once, a result that never comes.
//
// It runs in a thread of its own, since the client's calls block the test's
// thread while they wait for their results. Each call it reads is answered by
// the script, which runs in the server's thread: it gives the bytes to write
// back (frames built with protocol/QbpProtocol.h, or any bytes at all) and
// whether to close the connection after them.

#include "protocol/QbpProtocol.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>

class QLocalServer;
class QLocalSocket;

class TFakeQbpServer {
public:
    struct TReaction {
        QByteArray Bytes;
        bool Close = false;
    };
    using TScript = std::function<TReaction(const TQbpCall& call)>;

    explicit TFakeQbpServer(TScript script = Usual);
    ~TFakeQbpServer();
    TFakeQbpServer(const TFakeQbpServer&) = delete;
    TFakeQbpServer& operator=(const TFakeQbpServer&) = delete;

    // Listens under a QBP server name (see QbpSocketName).
    [[nodiscard]] bool Listen(const QString& serverName);

    // Each new connection is closed as soon as it is taken.
    std::atomic<bool> CloseOnConnect = false;

    // To the client connected last, from the test's thread: bytes, then
    // optionally the end of the connection.
    void Send(const QByteArray& bytes, bool close = false);

    int Connections() const { return ConnectionCount; }
    QList<TQbpCall> Calls() const;

    // Script building blocks. The usual answers: Hello with the protocol
    // version followed by OnStartUp, every other call done and true. The
    // version is the last before blocks waited at the server: each block
    // is a call whose result the client awaits, as the scripts expect.
    static constexpr std::uint16_t UsualVersion = 3;
    static TReaction Usual(const TQbpCall& call);
    static QByteArray Result(const TQbpCall& call, std::int16_t value = QbpTrue, const QByteArray& data = {});
    static QByteArray Event(TQbpEventId id, const QByteArray& data = {});

private:
    class TWorker;
    QThread Thread;
    TWorker* Worker = nullptr;
    std::atomic<int> ConnectionCount = 0;
    mutable QMutex CallsLock;
    QList<TQbpCall> SeenCalls;
};
