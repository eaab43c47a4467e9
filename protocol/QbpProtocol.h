#pragma once

// The wire protocol between TQBP_AutoServ and qbp-server (docs/QBP-protocol.md):
// frames of a 4-byte big-endian length, a type byte and a body, carried over a
// local socket that only the current user can reach.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

// Version 2 adds to version 1 the holder named in OpenChannel's refusal;
// version 3 the client's report of itself, the bridge's name for the person,
// and the telephone's RAM, reset and transcript for a dialog on another
// machine; version 4 the blocks that wait at the server for their turn
// (QueueBlock, DropQueued, OnDropped); version 5 the call named in every
// answer (OnReceive, OnTimeOut, OnDropped). A server serves clients of every
// version from the oldest.
constexpr std::uint16_t QbpProtocolVersion = 5;
constexpr std::uint16_t QbpNamedAnswersVersion = 5;
constexpr std::uint16_t QbpOldestProtocolVersion = 1;

// The length field counts the type byte and the body; longer frames are refused.
constexpr std::uint32_t QbpMaxFrameLength = 65536;
constexpr int QbpFrameHeaderLength = 4;

enum class TQbpFrameType : std::uint8_t { Call = 1, Result = 2, Event = 3 };

// Operation codes of a call. Hello must be a connection's first call, but for
// Vouch, which only a bridge sends, before it; the service calls from
// Configure on serve tests, tools and the telephone's dialog.
enum class TQbpOperation : std::uint8_t {
    Hello = 0,
    ShowConnectDialog = 1,
    SendCommand = 2,
    OpenChannel = 3,
    CloseChannel = 4,
    SendBlock = 5,
    Configure = 16,
    LineState = 17,
    SaveRam = 18,
    Introduce = 19,
    Vouch = 20,
    ReadRam = 21,
    ResetTelephone = 22,
    Transcript = 23,
    QueueBlock = 24,
    DropQueued = 25,
};

// Dispatch ids of the events.
// OnDropped (version 4 on): a queued block that never went to the telephone.
enum class TQbpEventId : std::uint8_t { OnStartUp = 1, OnQuit = 2, OnReceive = 3, OnTimeOut = 4, OnDropped = 5 };

// The answers to a request on the line: its reply, its time-out, or its drop.
// From version 5 on their data begins with the id of the call that sent the
// request, so that a client never pairs an answer by guesswork.
bool IsAnswerEvent(std::uint8_t dispatchId);
QByteArray NamedAnswerData(std::uint32_t call, const QByteArray& data);
struct TNamedAnswer {
    std::uint32_t Call = 0;
    QByteArray Data;
};
// Nothing when the data is too short to name a call.
std::optional<TNamedAnswer> SplitNamedAnswer(const QByteArray& data);
// Whether a request sent on the channel gets an answer: all but the
// power-off command 0xFE on channel 0 do. A client of a server before
// version 5 pairs the answers with those requests by their order.
bool QbpAnswerExpected(int channel, const QByteArray& request);

// QueueBlock's argument: whether the block begins a new turn (after a
// refusal, a time-out or a drop, only such a block goes again), then the block.
QByteArray QueueBlockArgument(const QByteArray& block, bool beginsTurn);

// The 16-bit booleans of the results.
constexpr std::int16_t QbpTrue = -1;
constexpr std::int16_t QbpFalse = 0;

struct TQbpFrame {
    TQbpFrameType Type = TQbpFrameType::Call;
    QByteArray Body;
};

struct TQbpCall {
    std::uint32_t Id = 0;
    std::uint8_t Operation = 0;
    QByteArray Argument;
};

struct TQbpResult {
    std::uint32_t Id = 0;
    bool Failed = false;
    std::int16_t Value = QbpFalse;
    QByteArray Data; // the error text (UTF-8) when Failed, else the operation's data
};

struct TQbpEvent {
    std::uint8_t DispatchId = 0;
    QByteArray Data;
};

// Cuts a byte stream into frames. A frame with a length of 0, a length above
// QbpMaxFrameLength or an unknown type makes the stream malformed for good.
class TQbpFrameDecoder {
public:
    enum TStatus { NeedMore, FrameReady, Malformed };

    void Append(const QByteArray& bytes);
    TStatus Next(TQbpFrame& frame);
    // True while the bytes of an unfinished frame are waiting for the rest.
    bool HasPartialFrame() const { return Buffered.size() > Consumed; }

private:
    QByteArray Buffered;
    qsizetype Consumed = 0;
    bool Broken = false;
};

// A frame whose length would pass QbpMaxFrameLength; its text is German.
class TQbpFrameTooLong : public std::length_error {
public:
    explicit TQbpFrameTooLong(qsizetype length);
};

// The encoders refuse to make a frame that the other side's decoder would
// call malformed: they throw TQbpFrameTooLong.
QByteArray EncodeFrame(TQbpFrameType type, const QByteArray& body);
QByteArray EncodeCall(const TQbpCall& call);
QByteArray EncodeResult(const TQbpResult& result);
QByteArray EncodeEvent(const TQbpEvent& event);

// Bodies too short for their fixed fields give nothing.
std::optional<TQbpCall> DecodeCall(const QByteArray& body);
std::optional<TQbpResult> DecodeResult(const QByteArray& body);
std::optional<TQbpEvent> DecodeEvent(const QByteArray& body);

// Whether a known operation's argument has the size the protocol gives it.
bool QbpArgumentFits(TQbpOperation operation, const QByteArray& argument);
bool IsKnownQbpOperation(std::uint8_t code);
// What the operation does, in German words for the user's messages
// ("Block senden"); "Operation N" for an unknown code.
QString QbpOperationName(std::uint8_t code);

QByteArray HelloArgument(std::uint16_t version);

// Transcript's argument: the number of transcript lines the client has seen
// (counting the server's lines since its start). Its data: the count of the
// last line given, the count of all lines, then the lines after those seen,
// oldest first, each ending with a line feed, as many as fit
// QbpTranscriptDataBytes (and the server still keeps).
constexpr int QbpTranscriptDataBytes = 60000;
QByteArray CountArgument(std::uint64_t count);
std::optional<std::uint64_t> DecodeCount(const QByteArray& bytes);

// ShowConnectDialog's argument: none, or the client's window on the screen
// (left, top, width, height: signed 32-bit each), beside which the server's
// dialog opens. A window of no width or height counts as none.
constexpr int QbpWindowArgumentLength = 16;
QByteArray WindowArgument(const QRect& window);
std::optional<QRect> DecodeWindowArgument(const QByteArray& argument);

// The socket of a server name. A name that is an absolute path is taken as it
// is; other names live in the user's private folder (created 0700 on Unix),
// or are the name of a named pipe on Windows. Throws std::runtime_error when
// the private folder cannot be made private.
QString QbpSocketName(const QString& serverName);

// A file of the server at that socket, named by its kind ("log", "lock"):
// beside the socket ("<socket>.log") where the socket is a file; for a named
// pipe, which has no place among files, in the temporary folder. The client
// that starts a server and the server itself find it by this one rule.
QString QbpServerFile(const QString& socketName, const QString& kind);

// The "key=value" lines of the server's LineState (and of the telephone's
// kept state) as a map; lines without a key are passed over.
std::map<QString, QString> QbpStateValues(const QString& lines);

// The name a server gets when nobody chooses one.
inline const QString QbpDefaultServerName = QStringLiteral("qbp-server");
