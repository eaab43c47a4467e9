/*
 * Sends calls as hand-made frames and sorts what comes back into two queues, results and events.
 * Bytes are taken off the socket only by Pump, which runs while Call, NextEvent or WaitClosed
 * waits. So an event that arrives during a Call stays queued until NextEvent moves it to
 * LastEvent. Open comes first, then Hello.
 */
#pragma once

// A client of qbp-server that speaks the protocol by hand, frame by frame, so
// that tests can also break it.

#include "protocol/QbpProtocol.h"

#include <QLocalSocket>
#include <QTest>
#include <deque>
#include <optional>

class TRawClient {
public:
    static constexpr int WaitMs = 10000;

    QLocalSocket Socket;
    std::deque<TQbpEvent> Events;
    // Answers name the call that sent their request from this version on:
    // Data is the reply alone, and LastCall that call's id.
    std::uint16_t Version = QbpProtocolVersion;

    bool Open(const QString& serverName)
    {
        Socket.connectToServer(QbpSocketName(serverName));
        return Socket.waitForConnected(WaitMs);
    }

    void Send(const QByteArray& bytes)
    {
        Socket.write(bytes);
        Socket.flush();
    }

    // Waits for the result with this call's own id and leaves others queued. Empty when the time
    // runs out or the connection ends; a result read just before the end is still found, since
    // each round pumps first.
    std::optional<TQbpResult> Call(TQbpOperation operation, const QByteArray& argument = {})
    {
        const std::uint32_t id = ++NextId;
        Send(EncodeCall({id, std::uint8_t(operation), argument}));
        std::optional<TQbpResult> found;
        (void)QTest::qWaitFor([&] {
            Pump();
            for (auto it = Results.begin(); it != Results.end(); ++it)
                if (it->Id == id) {
                    found = *it;
                    Results.erase(it);
                    return true;
                }
            return Socket.state() != QLocalSocket::ConnectedState;
        }, WaitMs);
        return found;
    }

    // True only if OnStartUp is the first event and no second one is queued behind it.
    bool Hello()
    {
        const auto result = Call(TQbpOperation::Hello, HelloArgument(Version));
        return result && !result->Failed && NextEvent() && Events.empty()
            && LastEvent.DispatchId == std::uint8_t(TQbpEventId::OnStartUp);
    }

    bool NextEvent(int timeoutMs = WaitMs)
    {
        (void)QTest::qWaitFor([&] {
            Pump();
            return !Events.empty() || Socket.state() != QLocalSocket::ConnectedState;
        }, timeoutMs);
        if (Events.empty())
            return false;
        LastEvent = Events.front();
        Events.pop_front();
        // Stays 0 for an event that answers no request; the ids of calls start at 1.
        LastCall = 0;
        if (Version >= QbpNamedAnswersVersion && IsAnswerEvent(LastEvent.DispatchId)) {
            const auto named = SplitNamedAnswer(LastEvent.Data);
            // An answer that cannot be split gives false, though it has already been taken from
            // the queue.
            if (!named)
                return false;
            LastCall = named->Call;
            LastEvent.Data = named->Data;
        }
        return true;
    }

    bool WaitClosed()
    {
        return QTest::qWaitFor([&] {
            Pump();
            return Socket.state() == QLocalSocket::UnconnectedState;
        }, WaitMs);
    }

    TQbpEvent LastEvent;
    std::uint32_t LastCall = 0;
    // The id of the call made last.
    std::uint32_t LastCallId() const { return NextId; }

private:
    // Part of a frame stays in the decoder until the next round brings the rest. A result or event
    // whose body cannot be decoded is dropped silently, so a test waiting for it runs into its
    // time-out.
    void Pump()
    {
        Decoder.Append(Socket.readAll());
        TQbpFrame frame;
        while (Decoder.Next(frame) == TQbpFrameDecoder::FrameReady) {
            if (frame.Type == TQbpFrameType::Result) {
                if (const auto result = DecodeResult(frame.Body))
                    Results.push_back(*result);
            } else if (frame.Type == TQbpFrameType::Event) {
                if (const auto event = DecodeEvent(frame.Body))
                    Events.push_back(*event);
            }
        }
    }

    TQbpFrameDecoder Decoder;
    std::deque<TQbpResult> Results;
    std::uint32_t NextId = 0;
};
