#pragma once

// TConversation: the conversation with the telephone over the QBP server,
// without a widget. The loader's window and k7load both drive it: they hand
// on what the user asks for and what the link reports, answer its questions,
// and show what it reports back.
//
// It is one state machine. Its phase says what the current piece of work
// waits for; each request on the link awaiting its answer is tagged with the
// piece of work it belongs to, so that an answer, or its missing answer, is
// judged by the rule of its own request and ends only its own work. Every
// piece of work started is told ended exactly once.

#include "link/DeviceLink.h"
#include "rules/ByteArray.h"
#include "rules/DeviceReply.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// The request on the link that an answer is judged by.
enum TOperationState : std::uint8_t {
    opIdle = 0, opIdentify = 1, opUpload = 2, opRun = 3, opReset = 4, opRadio = 5
};

// What the current piece of work waits for.
enum class TPhase : std::uint8_t {
    Idle,         // no work under way
    Opening,      // the current work's channel is being opened
    Identifying,  // the upload's identification awaits its answer
    Transferring, // a block of the upload awaits its acknowledgement
    Requesting,   // a start, reset or radio request awaits its answer
    Asking,       // a question about the current work is open
};

enum class TWorkKind : std::uint8_t { Upload, Run, Reset, PowerOff, Radio };

// A question on the way, with its text, about the request it concerns. The
// answer true goes on (Retry, Ignore); false gives up (Abort).
struct TQuestion {
    enum TKind { ChannelTaken, NoAnswer, WrongDevice };
    TKind Kind = NoAnswer;
    QString Text;
    TOperationState About = opIdle;
    std::uint8_t Channel = 0;
};

// How a piece of work ended.
struct TWorkEnd {
    enum TKind {
        Done,         // the image taken whole, a request accepted, the power-off sent
        Refused,      // the telephone refused a block or a request (NAK)
        WrongDevice,  // the telephone is no K7 with SK7BOS, and the user did not go on
        ChannelTaken, // the channel could not be opened: nothing was sent
        NoAnswer,     // no answer, and no Retry
        Cancelled,    // the user ended it, or a newer request took its place
        ServerGone,   // the server ended, cannot be reached, or a call of it failed
    };
    TKind Kind = Done;
    QString Text;        // what the status line says of it
    bool Upload = false; // it was an upload
    std::uint64_t Work = 0;
    TWorkKind WorkKind = TWorkKind::Upload;
};

// The status text of work given up or cancelled.
QString CancelledText();
// Said when the server has said that it ends.
QString ServerEndedText();

// The telephone's hold of the program uploaded last.
enum class TProgramHeld { Unknown, Part, Whole };

class TConversation : public QObject {
    Q_OBJECT
public:
    explicit TConversation(TDeviceLink* link, QObject* parent = nullptr);

    // Asked when a channel is taken, an answer does not come or the telephone
    // is no K7. Unset: every question is answered with false. A question
    // whose work ends while it is open is withdrawn (QuestionWithdrawn), and
    // its answer then changes nothing.
    std::function<bool(const TQuestion&)> Ask;

    // Requests. Each starts a piece of work; an upload under way ends first
    // (cancelled), and a start, reset or radio request still awaiting its
    // answer is left to end by that answer. An error of the link (no
    // server, a failed call) ends the work and is thrown to the caller; a
    // call that fails because the server said it ends ends the work as that
    // end does (Quit), without an error.
    // The image's bytes belong at ProgramBaseAddress; an empty one sends nothing.
    void StartUpload(const TByteArray& image, std::uint8_t memoryType);
    void Run();
    void Reset();
    // The telephone does not answer a power-off: it ends once sent, and
    // leaves a request awaiting its answer as it is.
    void PowerOff();
    // Channel 3 for a radio request: true when open; OperationState is then
    // opRadio. The request itself follows with one of the two below.
    bool OpenRadioChannel();
    void SendRadioBlock(const QByteArray& block);
    void SendRadioCommand(std::uint8_t command);
    // The user ends the work under way, and what older requests still await:
    // their answers are only stored, and the telephone keeps what it has taken.
    void Cancel();
    // A new image ends the upload of the one before.
    void EndUpload();

    // The link's events. A program without a window of its own takes them
    // straight from the link; there an error of the link while one is
    // handled ends the work under way with its text, for nothing may leave
    // the event loop.
    void TakeLinkEvents();
    void Receive(const QVariant& block);
    void TimeOut();
    void Quit();
    // Ends all work with this text: the server has gone, or it neither
    // answers nor times out.
    void Abandon(TWorkEnd::TKind kind, const QString& text);
    // After an error of the link: when the server has gone, the work it held
    // ends with cause. True when it did.
    bool EndIfLinkGone(const QString& cause);

    // The state, read only.
    TPhase Phase() const { return CurrentPhase; }
    // The request the current work waits for: opIdle while none does, and
    // while a question is open.
    TOperationState OperationState() const;
    // The last reply's bytes, and behind them what earlier replies left.
    const TReplyBuffer& ReplyBuffer() const { return Reply; }
    std::uint16_t ReplyLength() const { return ReplyBytes; }
    // The address of the upload's next byte to send.
    std::int32_t UploadAddress() const { return NextAddress; }
    // The current piece of work, 0 while there is none.
    std::uint64_t CurrentWork() const { return Current ? Current->Id : 0; }
    bool UploadUnderWay() const { return Current && Current->Kind == TWorkKind::Upload; }
    // The telephone has identified itself and the image's blocks are going.
    bool Transferring() const { return UploadUnderWay() && BlocksSent > 0; }
    // A request of work not ended yet awaits its answer.
    bool Awaiting() const;
    qint64 AcknowledgedBytes() const { return Acknowledged; }
    int AcknowledgedBlocks() const { return Blocks; }
    qint64 ImageSize() const { return qint64(Image.size()); }
    TProgramHeld ProgramHeld() const { return Held; }
    // The device type of the last identification reply, when it had one.
    std::optional<QString> DeviceType() const { return Identified; }
    // Seconds the upload's blocks have been going, questions left out.
    double UploadSeconds() const;
    // The upload's figures for the status line: bytes acknowledged of all,
    // time, rate.
    QString UploadFigures() const;

signals:
    void Status(const QString& text);
    void Started(std::uint64_t work, TWorkKind kind);
    // The upload's progress, or its end: what shows it is to follow.
    void UploadChanged();
    // The telephone answered a block of the upload.
    void BlockAnswered();
    void Ended(const TWorkEnd& end);
    // The question open is about work that has ended: its box may close.
    void QuestionWithdrawn();

private:
    struct TWork {
        std::uint64_t Id = 0;
        TWorkKind Kind = TWorkKind::Upload;
    };
    // A request sent on the link whose answer has not come yet.
    struct TRequest {
        TOperationState Judged = opIdle; // how its answer is taken
        std::uint8_t Channel = 0;
        bool Command = false;            // sent with SendCommand, else with SendBlock
        QByteArray Bytes;                // the command byte, or the block
        std::uint64_t Work = 0;          // the piece of work it belongs to
        std::uint64_t Connection = 0;    // the link's connection it was sent on
    };

    // The work a request starts; the one before gives way to it.
    TWork Begin(TWorkKind kind);
    void SetPhase(TPhase phase);
    bool IsCurrent(std::uint64_t work) const;
    bool IsSuperseded(std::uint64_t work) const;
    // Runs a step of the current work; an error of the link ends the work
    // and goes on to the caller, unless the server had said it ends. The end
    // is said in the status line when say is true: in an event's handler,
    // whose error nobody else shows there.
    template <class F>
    auto Step(bool say, F&& step);
    bool AskUser(TQuestion::TKind kind, const QString& text, TOperationState about, std::uint8_t channel);
    bool OpenChannel(std::uint8_t channel);
    bool OpenWorkChannel(std::uint8_t channel);
    void SendRequest(TRequest request);
    void SendCommandRequest(TOperationState judged, std::uint8_t channel, std::uint8_t command);
    void SendBlockRequest(TOperationState judged, std::uint8_t channel, const QByteArray& block);
    std::optional<TRequest> TakeAnswered();
    void ForgetRequestsOfGoneServers();
    // The one end of every piece of work started.
    // The current work's end goes to the status line too, unless say is false.
    void End(std::uint64_t work, TWorkEnd::TKind kind, QString text, bool say = true);
    void EndCurrent(TWorkEnd::TKind kind, const QString& text, bool say = true) { End(Current->Id, kind, text, say); }
    // Ends the current work and what older work still awaits.
    void EndAll(TWorkEnd::TKind kind, const QString& text, bool say);

    void CheckIdentification(std::uint64_t work);
    void AcknowledgeBlock(std::uint64_t work);
    std::int32_t SendNextBlock();
    void Answer(std::uint64_t work, TOperationState judged);

    TDeviceLink* QBP;
    TPhase CurrentPhase = TPhase::Idle;
    std::optional<TWork> Current;   // the newest work not ended
    std::vector<TWork> Superseded;  // older work that still awaits its answer
    std::deque<TRequest> Outstanding;
    std::uint64_t LastWork = 0;
    TReplyBuffer Reply{};
    std::uint16_t ReplyBytes = 0;

    // The upload under way, or the last one.
    TByteArray Image;
    std::uint8_t MemoryType = 0;
    std::int32_t NextAddress = 0;
    int BlocksSent = 0;
    qint64 Acknowledged = 0;
    int Blocks = 0;
    TProgramHeld Held = TProgramHeld::Unknown;
    std::optional<QString> Identified;
    qint64 TransferNs = 0;      // blocks going, up to the last question
    QElapsedTimer TransferClock; // since the blocks went on
};
