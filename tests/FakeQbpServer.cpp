/*
 * Plays the server's end of the protocol from a second thread. A worker living there accepts
 * connections, cuts what arrives into frames, hands each decoded call to the script and writes
 * back the script's bytes. The public Listen and Send post their work to that worker and block
 * until it is done, so they must be called from another thread. The two sides share the list of
 * calls, guarded by a mutex, and two atomics.
 */
#include "FakeQbpServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMutexLocker>

// Lives in the server's thread; everything it owns is made and ended there.
class TFakeQbpServer::TWorker : public QObject {
public:
    TWorker(TFakeQbpServer& owner, TScript script)
        : Owner(owner)
        , Script(std::move(script))
    {
    }

    bool Listen(const QString& socketName)
    {
        // On Unix a socket file left by a crashed run would make listen fail.
        QLocalServer::removeServer(socketName);
        // Made here and not in the constructor, which still runs in the caller's thread; as a
        // child of the worker it ends with it.
        Server = new QLocalServer(this);
        Server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(Server, &QLocalServer::newConnection, this, &TWorker::Accept);
        return Server->listen(socketName);
    }

    void Send(const QByteArray& bytes, bool close)
    {
        if (!Client)
            return;
        Client->write(bytes);
        Client->flush();
        if (close)
            Client->disconnectFromServer();
    }

private:
    void Accept()
    {
        while (QLocalSocket* socket = Server->nextPendingConnection()) {
            ++Owner.ConnectionCount;
            if (Owner.CloseOnConnect) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            Client = socket;
            // A new decoder, so that half a frame from the connection before is not joined to the
            // first bytes of this one.
            Decoder = TQbpFrameDecoder();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void Read(QLocalSocket* socket)
    {
        if (socket != Client)
            return;
        Decoder.Append(socket->readAll());
        TQbpFrame frame;
        // Client is checked again for each frame: once a reaction has closed the connection,
        // further calls from the same read are neither recorded nor answered.
        while (Client == socket && Decoder.Next(frame) == TQbpFrameDecoder::FrameReady) {
            const std::optional<TQbpCall> call = DecodeCall(frame.Body);
            if (frame.Type != TQbpFrameType::Call || !call)
                continue;
            {
                QMutexLocker lock(&Owner.CallsLock);
                // Recorded before the script answers, so a test that has the result finds the call
                // in Calls().
                Owner.SeenCalls.append(*call);
            }
            const TReaction reaction = Script(*call);
            Send(reaction.Bytes, reaction.Close);
            if (reaction.Close)
                Client = nullptr;
        }
    }

    TFakeQbpServer& Owner;
    TScript Script;
    QLocalServer* Server = nullptr;
    QLocalSocket* Client = nullptr;
    TQbpFrameDecoder Decoder;
};

TFakeQbpServer::TFakeQbpServer(TScript script)
{
    Worker = new TWorker(*this, std::move(script));
    Worker->moveToThread(&Thread);
    Thread.start();
}

TFakeQbpServer::~TFakeQbpServer()
{
    // The worker is deleted in its own thread, and before quit: with the event loop ended, this
    // blocking call would wait forever.
    QMetaObject::invokeMethod(Worker, [worker = Worker] { delete worker; }, Qt::BlockingQueuedConnection);
    Thread.quit();
    Thread.wait();
}

bool TFakeQbpServer::Listen(const QString& serverName)
{
    const QString socketName = QbpSocketName(serverName);
    bool listening = false;
    QMetaObject::invokeMethod(
        Worker, [&] { listening = Worker->Listen(socketName); }, Qt::BlockingQueuedConnection);
    return listening;
}

void TFakeQbpServer::Send(const QByteArray& bytes, bool close)
{
    QMetaObject::invokeMethod(
        Worker, [this, bytes, close] { Worker->Send(bytes, close); }, Qt::BlockingQueuedConnection);
}

QList<TQbpCall> TFakeQbpServer::Calls() const
{
    QMutexLocker lock(&CallsLock);
    return SeenCalls;
}

TFakeQbpServer::TReaction TFakeQbpServer::Usual(const TQbpCall& call)
{
    if (call.Operation == std::uint8_t(TQbpOperation::Hello))
        return {Result(call, QbpTrue, HelloArgument(UsualVersion)) + Event(TQbpEventId::OnStartUp), false};
    return {Result(call), false};
}

QByteArray TFakeQbpServer::Result(const TQbpCall& call, std::int16_t value, const QByteArray& data)
{
    return EncodeResult({call.Id, false, value, data});
}

QByteArray TFakeQbpServer::Event(TQbpEventId id, const QByteArray& data)
{
    return EncodeEvent({std::uint8_t(id), data});
}
