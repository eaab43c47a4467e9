#pragma once

// A link to a QBP server played in-process: it records what the
// conversation opens, closes and sends, and the test (or fuzzer) says what
// comes back and when, as the server would: one answer or one time-out per
// request, in order, delivered outside any call, each naming the request it
// answers. A call connects first, as the real link does; the results of
// OpenChannel and AskLineState, and a connection that cannot be made or
// ends at a failed call, wait until Flush tells them. With InFlight above 1 it
// plays a server where queued blocks wait for their turn: after a refused or
// unanswered queued block, CloseChannel or DropQueued, the queued blocks
// still waiting never reach the telephone and are told dropped, in their
// place, once the request in front of them is answered.

#include "link/DeviceLink.h"
#include "rules/DeviceReply.h"

#include <QByteArray>
#include <deque>
#include <functional>
#include <variant>
#include <set>
#include <vector>

class TFakeDeviceLink : public TDeviceLink {
public:
    // A request as the telephone got it.
    struct TSent {
        int Channel = -1;
        QByteArray Bytes;
        bool Command = false;
        // How it was answered: not yet, with a reply, with a time-out, or
        // dropped unsent (ToDrop: to be told so).
        enum TAnswer { Waiting, Replied, TimedOut, ToDrop, Dropped } Answer = Waiting;
        QByteArray Reply;
        std::uint64_t Tag = 0; // what Tag said when it was sent
        bool Queued = false;
        bool BeginsTurn = false;
    };

    std::vector<TSent> Sent;
    std::set<int> TakenChannels; // held by another client
    bool Reachable = true;       // a server to connect to
    int Channel = -1;            // the channel this client holds
    int OpenCalls = 0;
    int CloseCalls = 0;
    bool CloseFails = false;     // CloseChannel fails: the connection ends
    QString State;               // what AskLineState answers
    // The server ends while the next call is on its way: the call fails, and
    // its OnQuit comes only with HearQuit.
    bool QuitOnNextCall = false;
    // Tags each request sent, for a test that follows whose it is.
    std::function<std::uint64_t()> Tag;
    // Queued blocks on their way at once; 1: each waits for the answer
    // before it, and goes as SendBlock does.
    int InFlight = 1;

    bool Connected() const override { return Up; }
    std::uint64_t ConnectionNumber() const override { return Up ? Number : 0; }
    TRequestId OpenChannel(std::uint8_t channel) override
    {
        const TRequestId id = ++LastResult;
        if (!Reach())
            return id;
        ++OpenCalls;
        const bool opened = !TakenChannels.count(channel);
        if (opened)
            Channel = channel;
        // As the link does: what follows a refused opening never goes.
        BehindRefusal = !opened;
        Results.push_back({Number, TChannelResult{id, opened}});
        LastOpen = id;
        return id;
    }
    void CloseChannel() override
    {
        if (!Reach())
            return;
        ++CloseCalls;
        if (CloseFails) {
            Fail(QStringLiteral("Der QBP-Server antwortet nicht (Kanal schließen)"));
            return;
        }
        Channel = -1;
        BreakTurn();
    }
    TRequestId AskLineState() override
    {
        const TRequestId id = ++LastResult;
        if (Reach())
            Results.push_back({Number, TStateResult{id, State}});
        return id;
    }
    // The results of OpenChannel and AskLineState, and the loss of a
    // connection, in the order they came.
    void Flush()
    {
        while (!Results.empty()) {
            const TResult result = Results.front();
            Results.pop_front();
            if (const auto* lost = std::get_if<QString>(&result.What)) {
                emit OnConnectionLost(this, *lost);
                continue;
            }
            // Nothing sent on a connection that has ended is followed up.
            if (!Up || result.Connection != Number)
                continue;
            if (const auto* channel = std::get_if<TChannelResult>(&result.What)) {
                // Told, the refusal holds back nothing that follows.
                if (channel->Request == LastOpen)
                    BehindRefusal = false;
                emit OnChannel(this, channel->Request, channel->Opened, QString());
            }
            else if (const auto* state = std::get_if<TStateResult>(&result.What))
                emit OnLineState(this, state->Request, state->State);
        }
    }
    TRequestId SendCommand(std::uint8_t command) override { return Send(QByteArray(1, char(command)), true); }
    TRequestId SendBlock(const QByteArray& block) override { return Send(block, false); }
    int BlocksInFlight() const override { return InFlight; }
    TRequestId QueueBlock(const QByteArray& block, bool beginsTurn) override
    {
        if (InFlight <= 1)
            return SendBlock(block);
        if (beginsTurn)
            TurnBroken = false;
        const std::size_t before = Sent.size();
        const TRequestId id = Send(block, false);
        // Sent nowhere: no server, or a refused channel before it.
        if (Sent.size() == before)
            return id;
        TSent& sent = Sent.back();
        sent.Queued = true;
        sent.BeginsTurn = beginsTurn;
        if (TurnBroken)
            sent.Answer = TSent::ToDrop;
        return id;
    }
    void DropQueued() override
    {
        if (Reach())
            BreakTurn();
    }

    // Requests still awaiting the telephone's answer, oldest first (their
    // indexes into Sent).
    const std::deque<std::size_t>& Pending() const { return Awaited; }

    // The telephone answers the oldest request (after the drops in front
    // of it are told).
    bool Reply(const QByteArray& reply)
    {
        TellDrops();
        if (!Up || Awaited.empty())
            return false;
        const std::size_t index = Awaited.front();
        TSent& request = Sent[index];
        Awaited.pop_front();
        request.Answer = TSent::Replied;
        request.Reply = reply;
        if (request.Queued && (reply.isEmpty() || std::uint8_t(reply.at(0)) != ACK))
            BreakTurn(false);
        emit OnReceive(this, QVariant(reply), IdOf(index));
        TellDrops();
        return true;
    }
    // The server's wait for the oldest request's answer runs out.
    bool Silence()
    {
        TellDrops();
        if (!Up || Awaited.empty())
            return false;
        const std::size_t index = Awaited.front();
        TSent& request = Sent[index];
        request.Answer = TSent::TimedOut;
        Awaited.pop_front();
        if (request.Queued)
            BreakTurn(false);
        emit OnTimeOut(this, IdOf(index));
        TellDrops();
        return true;
    }
    // The drops at the front of the requests awaited are told, in order.
    void TellDrops()
    {
        while (Up && !Awaited.empty() && Sent[Awaited.front()].Answer == TSent::ToDrop) {
            const std::size_t index = Awaited.front();
            Sent[index].Answer = TSent::Dropped;
            Awaited.pop_front();
            emit OnDropped(this, IdOf(index));
        }
    }
    // The server ends: it says so, and then it is gone.
    void Quit()
    {
        if (!Up)
            return;
        Drop();
        emit OnQuit(this);
    }
    // The OnQuit of a server that ended during a call.
    void HearQuit()
    {
        Dying = false;
        if (!QuitUnheard)
            return;
        QuitUnheard = false;
        emit OnQuit(this);
    }
    // The server has ended, and its OnQuit is still to come.
    bool QuitAnnounced() const { return QuitUnheard; }
    // The server ends, and its OnQuit never reaches this client: a new
    // connection comes before it is heard.
    void Vanish()
    {
        if (!Up)
            return;
        Drop();
        QuitUnheard = true;
    }
    // The connection breaks without a word.
    void Lose()
    {
        if (!Up)
            return;
        Drop();
        emit OnConnectionLost(this, QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen"));
    }

private:
    struct TChannelResult {
        TRequestId Request = 0;
        bool Opened = false;
    };
    struct TStateResult {
        TRequestId Request = 0;
        QString State;
    };
    struct TResult {
        std::uint64_t Connection = 0;
        std::variant<TChannelResult, TStateResult, QString> What; // QString: the connection lost, why
    };

    // A call connects first; false when it went nowhere: no server to reach,
    // or one that ended while the call was on its way.
    bool Reach()
    {
        if (Up && QuitOnNextCall) {
            QuitOnNextCall = false;
            Drop();
            QuitUnheard = true;
            Dying = true;
        }
        // Nothing here knows yet that the connection has gone: what is sent
        // on it meanwhile goes nowhere.
        if (Dying)
            return false;
        if (Up)
            return true;
        if (!Reachable) {
            Results.push_back({Number, QStringLiteral("Der QBP-Server \"fake\" läuft nicht")});
            return false;
        }
        Up = true;
        ++Number;
        // The end of the connection before is not told once a new one is made.
        QuitUnheard = false;
        return true;
    }
    // A call that the server refuses ends the connection, as the real link does.
    void Fail(const QString& why)
    {
        Drop();
        Results.push_back({Number, why});
    }
    // A request's id: its place among those sent, from 1.
    static TRequestId IdOf(std::size_t index) { return TRequestId(index + 1); }
    TRequestId Send(const QByteArray& bytes, bool command)
    {
        // Beyond the ids of what was sent.
        const TRequestId lost = ++LastResult;
        if (!Reach() || BehindRefusal)
            return lost;
        if (Channel < 0) {
            Fail(QStringLiteral("Kein QBP-Kanal geöffnet (Befehl senden)"));
            return lost;
        }
        Sent.push_back({Channel, bytes, command, TSent::Waiting, {}, Tag ? Tag() : 0, false, false});
        // The telephone does not answer a power-off.
        if (!(command && std::uint8_t(bytes.at(0)) == PowerOffCommand))
            Awaited.push_back(Sent.size() - 1);
        return IdOf(Sent.size() - 1);
    }
    void Drop()
    {
        BehindRefusal = false;
        Up = false;
        Channel = -1;
        Awaited.clear();
    }
    // The queued blocks waiting for the line are dropped, and so are those
    // that follow until a new turn; onLine: the oldest awaited is on the
    // line, and goes its way.
    void BreakTurn(bool onLine = true)
    {
        TurnBroken = true;
        for (std::size_t i = onLine ? 1 : 0; i < Awaited.size(); ++i)
            if (TSent& waiting = Sent[Awaited[i]]; waiting.Queued && waiting.Answer == TSent::Waiting)
                waiting.Answer = TSent::ToDrop;
    }
    bool TurnBroken = false;

    std::deque<TResult> Results;
    bool BehindRefusal = false;
    bool Dying = false; // the server ended during a call; its OnQuit is still to come
    TRequestId LastOpen = 0;
    TRequestId LastResult = 1u << 30;
    bool Up = false;
    bool QuitUnheard = false;
    std::uint64_t Number = 0;
    std::deque<std::size_t> Awaited;
};
