#pragma once

// The calling side of a connection's frames, without its input and output:
// calls numbered and encoded, the bytes read back cut into the awaited call's
// result and the events. The client that owns the connection writes, reads
// and waits; the loader's link and the blocking service client both do.

#include "protocol/QbpProtocol.h"

#include <deque>
#include <map>
#include <optional>

class TQbpCaller {
public:
    // The frame of a call, whose result is the one awaited from now on;
    // results of calls made before it are dropped. Throws TQbpFrameTooLong.
    QByteArray Call(TQbpOperation operation, const QByteArray& argument);
    // The id of the call or post made last.
    std::uint32_t LastId() const { return NextId - 1; }
    // Cuts the bytes read into frames. False once the stream is broken: a
    // malformed frame, or a call from the server.
    bool Take(const QByteArray& bytes);
    bool Broken() const { return IsBroken; }
    // The awaited call's result once it has come, taken only once.
    std::optional<TQbpResult> TakeResult();
    // Stops awaiting the last call: its result is dropped when it comes.
    void GiveUp() { AwaitedId = 0; }
    // The frame of a call whose result is not awaited but read among the
    // events (Incoming). Throws TQbpFrameTooLong.
    QByteArray Post(TQbpOperation operation, const QByteArray& argument);

    // What was read besides the awaited call's result, oldest first: the
    // events, and the results of posted calls with their call's id and
    // operation. Their owner takes them.
    struct TIncoming {
        std::optional<TQbpEvent> Event; // else a posted call's result
        std::uint32_t Id = 0;
        TQbpOperation Operation = TQbpOperation::Hello;
        TQbpResult Result;
    };
    std::deque<TIncoming> Incoming;

private:
    TQbpFrameDecoder Decoder;
    bool IsBroken = false;
    std::uint32_t NextId = 1;
    std::uint32_t AwaitedId = 0;
    std::optional<TQbpResult> Awaited;
    std::map<std::uint32_t, std::uint8_t> Posted; // call id, operation
};

// A failed call's message for the user: the reason, and the operation in
// German words, "Der QBP-Server antwortet nicht (Block senden)".
QString QbpCallErrorText(TQbpOperation operation, const QString& reason);
