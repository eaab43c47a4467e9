#pragma once

// TDeviceLink: what the conversation with the telephone needs of the link to
// the QBP server, and no more: a channel opened and closed, a command or a
// block sent, the line's state asked for, and the link's events. Nothing of
// it waits: a call is posted and returns at once, connecting first when
// needed, and what it brings comes back as an event through the event loop,
// naming the request it answers. TQBP_AutoServ is the link to a real server;
// tests put a scripted one in its place.

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>

// A request on the link, as the link names it: one number for the program's
// run, never used twice, also across connections.
using TRequestId = quint64;

class TDeviceLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A connection is made, or being made: calls posted meanwhile go once
    // the server has answered.
    virtual bool Connected() const = 0;
    // Tells connections apart: a new number for each connection begun, 0
    // while there is none.
    virtual std::uint64_t ConnectionNumber() const = 0;
    // OnChannel follows: opened (free, or the caller's already), or refused
    // with the server's sentence naming who holds it (empty from a server too
    // old to say).
    virtual TRequestId OpenChannel(std::uint8_t channel) = 0;
    // Closes the channel that is open.
    virtual void CloseChannel() = 0;
    // Each request sent gets its answer (OnReceive, OnTimeOut or OnDropped)
    // under the id returned here, but for the power-off command, which gets none.
    virtual TRequestId SendCommand(std::uint8_t command) = 0;
    virtual TRequestId SendBlock(const QByteArray& block) = 0;
    // OnLineState follows with the state of the server's line, one key=value
    // per line ("power=0": the telephone is switched off); empty where the
    // server does not say.
    virtual TRequestId AskLineState() = 0;

    // Blocks of a run that go to the telephone one at a time, each only once
    // the one before was acknowledged. Where they wait at the server, many
    // are on their way at once (BlocksInFlight), and a block that the server
    // drops after a refusal, a time-out, CloseChannel or DropQueued gets
    // OnDropped in place of its answer; the run of blocks goes on only with a
    // block that begins a new turn. Elsewhere each block waits here for the
    // answer to the one before (BlocksInFlight 1) and goes with SendBlock.
    virtual int BlocksInFlight() const { return 1; }
    virtual TRequestId QueueBlock(const QByteArray& block, bool beginsTurn)
    {
        Q_UNUSED(beginsTurn);
        return SendBlock(block);
    }
    // The queued blocks still waiting at the server are dropped.
    virtual void DropQueued() {}

signals:
    void OnStartUp(QObject* Sender);
    void OnQuit(QObject* Sender);
    // Block holds the reply's bytes as a QByteArray; Request names what it answers.
    void OnReceive(QObject* Sender, const QVariant& Block, quint64 Request);
    void OnTimeOut(QObject* Sender, quint64 Request);
    // A queued block never went to the telephone.
    void OnDropped(QObject* Sender, quint64 Request);
    void OnChannel(QObject* Sender, quint64 Request, bool Opened, const QString& Refusal);
    void OnLineState(QObject* Sender, quint64 Request, const QString& State);
    // The connection could not be made, or went away without OnQuit: why.
    void OnConnectionLost(QObject* Sender, const QString& Message);
};
