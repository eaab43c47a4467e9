/*
 * Makes blocking calls over a local socket. Connect opens it; Call lets Caller encode the request,
 * then feeds whatever arrives back into Caller until a result comes out, the connection ends or
 * the deadline passes. Hello is one such call, so it reports failures the same way.
 */
#include "protocol/ServiceClient.h"

#include <QDeadlineTimer>

bool TQbpServiceClient::Connect(const QString& socketName)
{
    // Drops an earlier connection at once, so that connecting starts from an unconnected socket.
    Socket.abort();
    Socket.connectToServer(socketName);
    return Socket.waitForConnected(WaitMs);
}

std::optional<TQbpResult> TQbpServiceClient::Call(TQbpOperation operation, const QByteArray& argument, QString* error)
{
    const auto fail = [&](const QString& reason) {
        *error = QbpCallErrorText(operation, reason);
        return std::nullopt;
    };
    try {
        Socket.write(Caller.Call(operation, argument));
        Socket.flush();
    } catch (const TQbpFrameTooLong& tooLong) {
        return fail(QString::fromUtf8(tooLong.what()));
    }
    const QDeadlineTimer deadline(WaitMs);
    while (true) {
        if (!Caller.Take(Socket.readAll()))
            return fail(QStringLiteral("Der QBP-Server sendet Unverständliches"));
        Caller.Incoming.clear();
        if (std::optional<TQbpResult> result = Caller.TakeResult()) {
            if (result->Failed)
                return fail(QString::fromUtf8(result->Data));
            return result;
        }
        // Looked at only after the bytes at hand were parsed, so a result sent just before the
        // server closed still counts.
        if (Socket.state() != QLocalSocket::ConnectedState && Socket.bytesAvailable() == 0)
            return fail(QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen"));
        if (deadline.hasExpired())
            return fail(QStringLiteral("Der QBP-Server antwortet nicht"));
        // At least 1 ms, since the deadline may pass between the check and here.
        Socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

bool TQbpServiceClient::Hello(QString* error)
{
    return Call(TQbpOperation::Hello, HelloArgument(QbpProtocolVersion), error).has_value();
}
