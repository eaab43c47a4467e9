#pragma once

// TConversation: the conversation with the telephone over the QBP server,
// without a widget. The loader's window and k7load both drive it: they hand
// on what the user asks for and answer its questions, and show what it
// reports back. It takes the link's events itself.
//
// It is one state machine (docs/Conversation.md draws it). Its phase says
// what the current piece of work waits for; each request on the link
// awaiting its answer is tagged with the piece of work it belongs to, so
// that an answer, or its missing answer, is judged by the rule of its own
// request and ends only its own work. Every piece of work started is told
// ended exactly once. A question is never a call that waits: it is asked
// (Asked) and the machine goes on when Answer() brings the user's answer,
// with everything it needs to go on kept in the machine.
//
// It also owns the telephone's state: the transmitter, which requests are
// usable, and the program the telephone holds.

#include "link/DeviceLink.h"
#include "rules/ByteArray.h"
#include "rules/DeviceReply.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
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
    Asking,       // the current work waits for the answer to its question
    Stopping,     // a cancelled upload awaits the answers of its blocks on their way
};

enum class TWorkKind : std::uint8_t { Upload, Run, Reset, PowerOff, Radio };

// A question to the user. Those about the current work (a channel taken, no
// answer, no K7) hold it in the phase Asking; those about a request the user
// made while an upload runs, or before a program the telephone holds in part
// is started, or before closing with the transmitter on, leave the current
// work going: the request waits for the answer.
struct TQuestion {
    enum TKind {
        ChannelTaken,  // Retry or Abort
        NoAnswer,      // Retry or Abort
        WrongDevice,   // Ignore or Abort
        EndUpload,     // Yes or No: the upload under way ends for the request
        StartPart,     // Yes or No: start a program the telephone holds in part
        TransmitterOn, // Yes, No or Cancel: switch the transmitter off before closing
    };
    std::uint64_t Id = 0;
    TKind Kind = NoAnswer;
    QString Text;
    QString Detail;               // below the text, when there is more to say
    TOperationState About = opIdle; // the request it concerns
    std::uint8_t Channel = 0;
};

// The user's answer: Yes goes on (Retry, Ignore, Yes), No gives up (Abort,
// No), Cancel keeps the window when closing was asked about.
enum class TAnswer : std::uint8_t { Yes, No, Cancel };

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
    QString Text; // what the status line says of it
    std::uint64_t Work = 0;
    TWorkKind WorkKind = TWorkKind::Upload;
};

// The status text of work given up or cancelled.
QString CancelledText();
// Said when the server has said that it ends.
QString ServerEndedText();

// The telephone's hold of the program uploaded last.
enum class TProgramHeld { Unknown, Part, Whole };

// Which of the telephone's requests (start, reset, power-off) are usable:
// reset and power-off at first; none once a new program is on its way,
// until the telephone answers a block of it; reset and power-off again
// after a request given up.
enum class TRequestsUsable { None, ResetAndOff, All };

// An upload's bookkeeping: the image, how far it has gone, and its time.
struct TUpload {
    TByteArray Image;
    std::uint8_t MemoryType = 0;
    std::int32_t NextAddress = 0; // of the next byte to send
    int BlocksSent = 0;
    qint64 Acknowledged = 0;      // bytes the telephone took
    int Blocks = 0;               // blocks the telephone took
    qint64 TransferNs = 0;        // blocks going, up to the last question
    bool Replaced = false;        // a new image takes its place
    QElapsedTimer TransferClock;  // since the blocks went on

    qint64 Size() const { return qint64(Image.size()); }
    double Seconds() const;
};

// Where the transmitter's state is kept between runs.
class TTransmitterMemory {
public:
    virtual ~TTransmitterMemory() = default;
    virtual bool TransmitterWasOn() const = 0;
    virtual void RememberTransmitterOn(bool on) = 0;
};

class TConversation : public QObject {
    Q_OBJECT
public:
    explicit TConversation(TDeviceLink* link, QObject* parent = nullptr);

    // The transmitter's state from the run before, and where it goes.
    void SetTransmitterMemory(TTransmitterMemory* memory);

    // Requests. A request made while an upload is under way asks first
    // whether to end it (EndUpload), and waits for the answer. A start,
    // reset or radio request still awaiting its answer is left to end by
    // that answer. Nothing here waits: a connection that cannot be made or
    // is lost ends the work with its reason (LinkFailed), the server's end
    // as that end.
    // The image's bytes belong at ProgramBaseAddress; an empty one sends nothing.
    void StartUpload(const TByteArray& image, std::uint8_t memoryType);
    void Run();
    void Reset();
    // The telephone does not answer a power-off: it ends once sent, and
    // leaves a request awaiting its answer as it is.
    void PowerOff();
    // A block for the radio on channel 3, said in the status line with its
    // text before it goes.
    void Radio(const QByteArray& block, const QString& status);
    // Switches the transmitter on when it is off, else off.
    void SwitchTransmitter();
    // The user ends the work under way, and what older requests still await:
    // their answers are only stored, and the telephone keeps what it has taken.
    void Cancel();
    // A new image is on its way: the upload of the one before ends, and the
    // telephone's requests wait for the new one's first answer.
    void NewImage();
    // The program is to end: true when it may at once; else an upload under
    // way and a transmitter left on are asked about, and ReadyToClose
    // follows once they are settled (never, when the user keeps the window).
    bool Close();

    // The answer to the question open; an answer to a question that is not
    // open (withdrawn, or answered already) changes nothing.
    void Answer(std::uint64_t question, TAnswer answer);

    // Ends all work with this text: the server has gone, or it neither
    // answers nor times out.
    void Abandon(TWorkEnd::TKind kind, const QString& text);

    // The link's events; the conversation takes them from the link itself.
    // Public for a test that hands it what no link would.
    void Receive(const QVariant& block, TRequestId request = 0);

    // The state, read only.
    TPhase Phase() const { return CurrentPhase; }
    // The request the current work waits for: opIdle while none does, and
    // while a question about it is open.
    TOperationState OperationState() const;
    // The last reply's bytes, and behind them what earlier replies left.
    const TReplyBuffer& ReplyBuffer() const { return Reply; }
    std::uint16_t ReplyLength() const { return ReplyBytes; }
    // The current piece of work, 0 while there is none.
    std::uint64_t CurrentWork() const { return Current ? Current->Id : 0; }
    bool UploadUnderWay() const { return Current && Current->Kind == TWorkKind::Upload; }
    // The telephone has identified itself and the image's blocks are going
    // (or, cancelled, the answers of those on their way are awaited).
    bool Transferring() const { return UploadUnderWay() && Upload.BlocksSent > 0; }
    // A request of work not ended yet awaits its answer.
    bool Awaiting() const;
    // A request answered "end the upload first" waits for the answers of the
    // upload's blocks on their way; it goes on once the upload has ended.
    bool RequestWaitsForUploadEnd() const { return AfterStopping.has_value(); }
    // The upload under way, or the last one.
    const TUpload& UploadState() const { return Upload; }
    std::int32_t UploadAddress() const { return Upload.NextAddress; }
    qint64 AcknowledgedBytes() const { return Upload.Acknowledged; }
    int AcknowledgedBlocks() const { return Upload.Blocks; }
    qint64 ImageSize() const { return Upload.Size(); }
    double UploadSeconds() const { return Upload.Seconds(); }
    // The upload's figures for the status line: bytes acknowledged of all,
    // time, rate.
    QString UploadFigures() const;
    TProgramHeld ProgramHeld() const { return Held; }
    // The upload's bar shows while its blocks go, and after a refused block
    // at its place, until a later upload ends or a request is given up
    // after no answer.
    bool ProgressShown() const { return Transferring() || RefusalShown; }
    // The device type of the last identification reply, when it had one.
    std::optional<QString> DeviceType() const { return Identified; }
    // What the window sent the transmitter: on from its sending, off once
    // the telephone took the command that switches it off.
    bool TransmitterOn() const { return Transmitter; }
    TRequestsUsable RequestsUsable() const { return Usable; }
    // The question shown, when one is open.
    std::optional<TQuestion> OpenQuestion() const;

signals:
    void Status(const QString& text);
    void Started(std::uint64_t work, TWorkKind kind);
    // The upload's progress, or its end: what shows it is to follow.
    void UploadChanged();
    // The telephone answered a block of the upload.
    void BlockAnswered();
    void Ended(const TWorkEnd& end);
    // A question to show; answered with Answer().
    void Asked(const TQuestion& question);
    // The question open says more than before (the figures of an upload
    // that goes on while it is open).
    void QuestionChanged(const TQuestion& question);
    // The question open has nothing left to ask: its box closes.
    void QuestionWithdrawn(std::uint64_t question);
    void TransmitterChanged(bool on);
    void RequestsUsableChanged();
    // The connection could not be made or was lost: the work under way has
    // ended with the message, which nothing else reports. atOpen: it ended
    // an upload before the telephone had identified itself.
    void LinkFailed(const QString& message, bool atOpen);
    // Closing was asked for and everything is settled: the program may end.
    void ReadyToClose();

private:
    // A request of the user's that waits for the answer to a question, and
    // what a piece of work was asked to send.
    struct TWaiting {
        enum TKind { Run, Reset, PowerOff, Radio, Transmitter, Close, Upload } Kind = Run;
        explicit TWaiting(TKind kind = Run) : Kind(kind) {}
        QByteArray Block;  // the radio's block
        QString Status;    // the radio's status text
        bool UploadEndAsked = false; // the user said the upload may end for it
        bool SwitchOff = false;      // the transmitter goes off, whatever it was believed to be
        TByteArray Image;            // a new upload's
        std::uint8_t MemoryType = 0;
    };
    struct TWork {
        std::uint64_t Id = 0;
        TWorkKind Kind = TWorkKind::Upload;
        TWaiting What;
    };
    struct TCommand {
        std::uint8_t Byte = 0;
    };
    // A request sent on the link whose answer has not come yet.
    struct TRequest {
        TOperationState Judged = opIdle;         // how its answer is taken
        std::uint8_t Channel = 0;
        std::variant<TCommand, QByteArray> Sent; // sent with SendCommand, or with SendBlock
        std::uint64_t Work = 0;                  // the piece of work it belongs to
        std::uint64_t Connection = 0;            // the link's connection it was sent on
        bool Queued = false;                     // an upload block that waits at the server for its turn
        bool BeginsTurn = false;                 // the first of a run of queued blocks
        std::int32_t End = 0;                    // an upload block's: the address after its data
        TRequestId Id = 0;                       // what the link named it; its answer names it too
    };
    // A question asked, with what each answer does.
    struct TAsked {
        TQuestion Question;
        bool Shown = false;
        std::uint64_t Work = 0;          // about the current work: it, else 0
        TPhase Before = TPhase::Idle;    // the phase Retry comes back to
        std::optional<TRequest> Resend;  // what Retry sends again after no answer
        std::optional<TWaiting> Request; // the request that waits for the answer
        TRequestId NoteAwaited = 0;      // the line's state, asked for before it is shown
    };
    // A channel being opened for a piece of work, with what went behind it:
    // what a Retry does if the server refuses it.
    struct TOpening {
        TRequestId Request = 0;
        std::uint8_t Channel = 0;
        std::optional<TRequest> Resend;
        TPhase Then = TPhase::Idle;
        std::uint64_t Work = 0;
        TWorkKind Kind = TWorkKind::Upload;
    };

    // The work a request starts; the one before gives way to it.
    TWork Begin(TWorkKind kind, TWaiting what);
    void SetPhase(TPhase phase);
    bool IsCurrent(std::uint64_t work) const;
    bool IsSuperseded(std::uint64_t work) const;
    static TOperationState JudgedAs(TWorkKind kind);

    // Questions: at most one about the current work and one about a request
    // waiting; the older is shown, the other waits behind it. Who answers
    // may answer at once, so asking is the last thing a step does.
    void Ask(TAsked asked);
    void ShowQuestion();
    // withLineState: the server's line state is asked for first, and said below the question.
    void AskAboutWork(TQuestion::TKind kind, const QString& text, TOperationState about, std::uint8_t channel,
                      TPhase before, std::optional<TRequest> resend = std::nullopt, bool withLineState = false);
    void AskAboutRequest(TQuestion::TKind kind, const QString& text, TWaiting request);
    // Takes back the questions that match; the request one of them held goes
    // on when goOn is true, once the end under way is told.
    template <class P>
    void Withdraw(P&& which, bool goOn);
    QString EndUploadText(const TWaiting& request) const;
    void ShowFiguresInQuestion();
    void AnswerAboutWork(const TAsked& asked, TAnswer answer);
    void AnswerAboutRequest(const TAsked& asked, TAnswer answer);

    // A request of the user's: asked about first while an upload is under
    // way, else started.
    void Request(TWaiting request);
    void Start(const TWaiting& request);
    void BeginRequest(TWorkKind kind, const TWaiting& what, const QString& status, std::uint8_t channel);
    void BeginRun();
    void BeginUpload(const TWaiting& upload);
    void StartAfterUpload(const TWaiting& request);
    void BeginTransmitter(bool switchOff = false);
    // Closing has been asked for and is not settled yet: a question about
    // it is open or waits, or it waits for an upload's end or the switch-off.
    bool ClosingUnderWay() const;
    void GoOnClosing();
    void GrantClosing();

    void OpenAndSend(std::uint8_t channel, std::optional<TRequest> resend, TPhase then);
    void ChannelAnswered(TRequestId request, bool opened, const QString& refusal);
    void SendFirst();
    void PowerOffSent();
    void Send(TRequest request);
    // The request that an answer names; nothing when none awaits it.
    std::optional<TRequest> TakeAnswered(TRequestId id);
    void EndWorkOfGoneConnections();
    // The one end of every piece of work started.
    // The current work's end goes to the status line too, unless say is false.
    void End(std::uint64_t work, TWorkEnd::TKind kind, QString text, bool say = true);
    void EndCurrent(TWorkEnd::TKind kind, const QString& text, bool say = true) { End(Current->Id, kind, text, say); }
    // Ends the current work and what older work still awaits.
    void EndAll(TWorkEnd::TKind kind, const QString& text, bool say);
    // Once no end is being told: the request that waited for it goes on,
    // and the question in front is shown.
    void Settle();
    void SetUsable(TRequestsUsable usable);
    void SetUsableAfterGivingUp();
    void SetTransmitter(bool on);

    void TakeLinkEvents();
    void TimeOut(TRequestId id);
    void Quit();
    void Lost(const QString& message);
    void LineStateAnswered(TRequestId request, const QString& state);
    void Dropped(TRequestId id);
    void CheckIdentification();
    void StartTransfer();
    void AcknowledgeBlock(const TRequest& block);
    // Blocks go while fewer than the link allows are on their way.
    void FillWindow(bool beginsTurn);
    std::int32_t SendNextBlock(bool beginsTurn);
    // Upload blocks of the current work whose answer is still due.
    int BlocksOnTheirWay() const;
    void CountBlock(const TRequest& block);
    // A request without answer: Retry or Abort. For a block, the ones
    // behind it are dropped by the server, and Retry goes on from it.
    void AskAfterNoAnswer(const TRequest& request);
    // An upload with blocks on their way ends only once they are answered:
    // CanStop says whether there are, BeginStopping drops what waits at the
    // server and awaits the rest, and StopWhenSettled ends the upload once
    // nothing of it is on its way: done when the telephone took it whole.
    // EndUploadFor ends the upload under way for what follows it: at once,
    // or once stopped, with what follows waiting until then.
    bool CanStop() const;
    void BeginStopping();
    void StopWhenSettled();
    void EndUploadFor(std::optional<TWaiting> next);
    // An answer to a block, whatever it says: the telephone is there.
    void BlockAnsweredAtAll();
    void Answered(std::uint64_t work, TOperationState judged);

    TDeviceLink* QBP;
    TPhase CurrentPhase = TPhase::Idle;
    std::optional<TWork> Current;   // the newest work not ended
    std::deque<TOpening> Opening;
    std::vector<TWork> Superseded;  // older work that still awaits its answer
    std::deque<TRequest> Outstanding;
    std::uint64_t LastWork = 0;
    std::deque<TAsked> Questions;   // the front one is shown
    std::uint64_t LastQuestion = 0;
    // A request whose question went with the end of the upload: it goes on
    // once that end is told.
    std::optional<TWaiting> GoOn;
    // A request answered "end the upload first", or a new upload, while
    // blocks were on their way: it goes on (as GoOn) once the upload has ended.
    std::optional<TWaiting> AfterStopping;
    int Ending = 0; // ends being told
    // Counts an end being told while it lives, also when a call in it fails.
    struct TTelling {
        int& Depth;
        explicit TTelling(int& depth) : Depth(depth) { ++Depth; }
        ~TTelling() { --Depth; }
        TTelling(const TTelling&) = delete;
        TTelling& operator=(const TTelling&) = delete;
    };
    TReplyBuffer Reply{};
    std::uint16_t ReplyBytes = 0;

    TUpload Upload;
    TProgramHeld Held = TProgramHeld::Unknown;
    bool RefusalShown = false;
    std::optional<QString> Identified;
    TRequestsUsable Usable = TRequestsUsable::ResetAndOff;
    bool Transmitter = false;
    TTransmitterMemory* TransmitterStore = nullptr;
    std::uint64_t TransmitterOffWork = 0; // the switch-off awaiting its answer
    std::uint64_t TransmitterOnWork = 0;  // the switch-on sent last
    bool ClosingGranted = false;
    std::uint64_t ClosingWork = 0;  // the switch-off that closing waits for
};
