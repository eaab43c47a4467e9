#pragma once

// How the link reaches its server: one connection's life, from its opening
// to the text of its loss and its end, for a local socket and for ssh alike,
// so that the link itself never asks which it has.
//
// A transport is Opening while the server it waits for is not there yet (a
// local server being started), Open once bytes can go to it, and Ended once
// it has gone, with LossText saying why. The first answer may take seconds
// (the start, a login): while WaitNotice says so, the link waits with the
// event loop running; afterwards it waits on the transport alone.

#include "protocol/ServerAddress.h"

#include <QObject>
#include <QString>
#include <memory>

class TTransport : public QObject {
    Q_OBJECT
public:
    enum TState { Opening, Open, Ended };

    using QObject::QObject;

    virtual TState State() const = 0;
    // False while nothing has answered: a failure until then is the
    // transport's own sentence, not a call's.
    virtual bool Reached() const { return true; }
    // Bytes to the server; held while it is Opening.
    virtual void Write(const QByteArray& bytes) = 0;
    virtual QByteArray ReadAll() = 0;
    // Waits at most ms for bytes or the end, the event loop not running.
    virtual void WaitForBytes(int ms) = 0;
    // Across a network: every answer takes a round trip, which the link
    // waits out with the event loop running.
    virtual bool Far() const { return false; }

    // What a wait of seconds waits for, "Anmeldung bei HOST..." or 'Der
    // QBP-Server "NAME" wird gestartet...'; empty once the server has
    // answered (Greeted) or when nothing is slow.
    virtual QString WaitNotice() const = 0;
    // The first answer's time has run out.
    virtual QString OverdueText() const;
    // Why the connection has ended, or could not be made.
    virtual QString LossText() const = 0;
    // The server has answered the first call.
    virtual void Greeted() = 0;
    // Whether a connection lost at its first call is worth a second one: a
    // local server that was just ending may still have taken it.
    virtual bool TryAgain() const { return false; }

    // Ends in order: what was written goes out, the server sees the end.
    virtual void End() = 0;
    // Ends at once.
    virtual void Drop() = 0;

signals:
    // Bytes came, the connection was made, or it ended.
    void Activity();
};

enum TConnectKind {
    ckRunningOrNew,    // the running server, else start one and use it
    ckRunningInstance, // the running server only
};

// The transport to the address, opening: a local server that does not answer
// is started (from serverProgram, or the qbp-server beside this program when
// it is empty) when the kind allows. Throws std::runtime_error with the
// reason in German when nothing can be opened: no server and none to start,
// a program that cannot be run, a socket folder that is not the user's.
std::unique_ptr<TTransport> OpenTransport(const TServerAddress& address, TConnectKind kind,
                                          const QString& serverProgram, QObject* parent);
