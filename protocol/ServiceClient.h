#pragma once

// A small blocking client of a local QBP server, for the service calls of
// tools: qbp-server --list asks each server's state, the bridge names its
// person first. It connects, calls and waits for each result at most WaitMs;
// events are passed over.

#include "protocol/QbpCaller.h"

#include <QLocalSocket>
#include <optional>

class TQbpServiceClient {
public:
    static constexpr int DefaultWaitMs = 2000;
    int WaitMs = DefaultWaitMs;

    // Whether a server answers at the socket, within the wait.
    bool Connect(const QString& socketName);
    // The call's result; nothing when it failed, with the reason in German
    // ("Der QBP-Server antwortet nicht (Zustand abfragen)", or the server's).
    std::optional<TQbpResult> Call(TQbpOperation operation, const QByteArray& argument, QString* error);
    // Hello with this side's protocol version.
    bool Hello(QString* error);

    // The connection; the bridge copies bytes over its descriptor once the
    // service calls are done.
    QLocalSocket Socket;

private:
    TQbpCaller Caller;
};
