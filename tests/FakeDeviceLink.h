#pragma once

// A link to a QBP server played in-process: it records what the
// conversation opens, closes and sends, and the test (or fuzzer) says what
// comes back and when, as the server would: one answer or one time-out per
// request, in order, delivered outside any call.

#include "link/DeviceLink.h"
#include "rules/DeviceReply.h"

#include <QByteArray>
#include <deque>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

class TFakeDeviceLink : public TDeviceLink {
public:
    // A request as the telephone got it.
    struct TSent {
        int Channel = -1;
        QByteArray Bytes;
        bool Command = false;
        // How it was answered: not yet, with a reply, or with a time-out.
        enum TAnswer { Waiting, Replied, TimedOut } Answer = Waiting;
        QByteArray Reply;
        std::uint64_t Tag = 0; // what Tag said when it was sent
    };

    std::vector<TSent> Sent;
    std::set<int> TakenChannels; // held by another client
    bool Reachable = true;       // a server to connect to
    int Channel = -1;            // the channel this client holds
    int OpenCalls = 0;
    int CloseCalls = 0;
    bool CloseFails = false;     // the server does not answer CloseChannel
    // The server ends while the next call is on its way: the call fails, and
    // its OnQuit comes only with HearQuit.
    bool QuitOnNextCall = false;
    // Tags each request sent, for a test that follows whose it is.
    std::function<std::uint64_t()> Tag;

    void Connect() override
    {
        if (Up)
            return;
        if (!Reachable)
            throw std::runtime_error("Der QBP-Server \"fake\" läuft nicht");
        Up = true;
        ++Number;
        // The end of the connection before is not told once a new one is made.
        QuitUnheard = false;
    }
    bool Connected() const override { return Up; }
    std::uint64_t ConnectionNumber() const override { return Up ? Number : 0; }
    std::int16_t OpenChannel(std::uint8_t channel) override
    {
        Connect();
        ++OpenCalls;
        if (TakenChannels.count(channel))
            return 0;
        Channel = channel;
        return -1;
    }
    std::int16_t CloseChannel() override
    {
        Require();
        ++CloseCalls;
        if (CloseFails)
            throw std::runtime_error("Der QBP-Server antwortet nicht auf CloseChannel");
        const bool held = Channel >= 0;
        Channel = -1;
        return held ? -1 : 0;
    }
    std::int16_t SendCommand(std::uint8_t command) override
    {
        Send(QByteArray(1, char(command)), true);
        return -1;
    }
    std::int16_t SendBlock(const QByteArray& block) override
    {
        Send(block, false);
        return -1;
    }

    // Requests still awaiting the telephone's answer, oldest first (their
    // indexes into Sent).
    const std::deque<std::size_t>& Pending() const { return Awaited; }

    // The telephone answers the oldest request.
    bool Reply(const QByteArray& reply)
    {
        if (!Up || Awaited.empty())
            return false;
        TSent& request = Sent[Awaited.front()];
        Awaited.pop_front();
        request.Answer = TSent::Replied;
        request.Reply = reply;
        emit OnReceive(this, QVariant(reply));
        return true;
    }
    // The server's wait for the oldest request's answer runs out.
    bool Silence()
    {
        if (!Up || Awaited.empty())
            return false;
        Sent[Awaited.front()].Answer = TSent::TimedOut;
        Awaited.pop_front();
        emit OnTimeOut(this);
        return true;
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
        if (!QuitUnheard)
            return;
        QuitUnheard = false;
        emit OnQuit(this);
    }
    bool QuitAnnounced() const override { return QuitUnheard; }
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
    void Require()
    {
        if (Up && QuitOnNextCall) {
            QuitOnNextCall = false;
            Drop();
            QuitUnheard = true;
            throw std::runtime_error("Die Verbindung zum QBP-Server ist abgebrochen");
        }
        if (!Up)
            throw std::runtime_error("Keine Verbindung zum QBP-Server");
    }
    void Send(const QByteArray& bytes, bool command)
    {
        Require();
        if (Channel < 0)
            throw std::runtime_error("Kein QBP-Kanal geöffnet");
        Sent.push_back({Channel, bytes, command, TSent::Waiting, {}, Tag ? Tag() : 0});
        // The telephone does not answer a power-off.
        if (!(command && std::uint8_t(bytes.at(0)) == PowerOffCommand))
            Awaited.push_back(Sent.size() - 1);
    }
    void Drop()
    {
        Up = false;
        Channel = -1;
        Awaited.clear();
    }

    bool Up = false;
    bool QuitUnheard = false;
    std::uint64_t Number = 0;
    std::deque<std::size_t> Awaited;
};
