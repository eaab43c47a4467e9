#pragma once

// TConversation: the conversation with the telephone over the QBP server,
// without a widget. The loader's window and k7load both drive it: they hand
// on what the user asks for and what the link reports, answer its questions,
// and show what it reports back.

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

// The request on the link that an answer is judged by.
enum TOperationState : std::uint8_t {
    opIdle = 0, opIdentify = 1, opUpload = 2, opRun = 3, opReset = 4, opRadio = 5
};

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
        Cancelled,    // the user ended it
        ServerGone,   // the server ended or cannot be reached
    };
    TKind Kind = Done;
    QString Text;       // what the status line says of it
    bool Upload = false; // it was an upload
};

// The telephone's hold of the program uploaded last.
enum class TProgramHeld { Unknown, Part, Whole };

class TConversation : public QObject {
    Q_OBJECT
public:
    explicit TConversation(TDeviceLink* link, QObject* parent = nullptr);

    // Asked when a channel is taken, an answer does not come or the telephone
    // is no K7. Unset: every question is answered with false.
    std::function<bool(const TQuestion&)> Ask;

    // OperationState names the request sent last; each answer is judged by
    // the request it answers. ReplyBuffer keeps the last reply's bytes (and
    // behind them what earlier replies left); UploadAddress is the address
    // of the next byte of the image to send.
    TOperationState OperationState = opIdle;
    TReplyBuffer ReplyBuffer{};
    std::uint16_t ReplyLength = 0;
    std::int32_t UploadAddress = 0;

    // Requests. Each ends an upload still under way first. An error of the
    // link (no server, a failed call) is thrown to the caller.
    // The image's bytes belong at ProgramBaseAddress; an empty one sends nothing.
    void StartUpload(const TByteArray& image, std::uint8_t memoryType);
    void Run();
    void Reset();
    void PowerOff();
    // Channel 3 for a radio request: true when open; OperationState is then
    // opRadio (also after each Retry while opening it).
    bool OpenRadioChannel();
    void SendRadioBlock(const QByteArray& block);
    void SendRadioCommand(std::uint8_t command);
    // The user ends the work under way: its answers still due are dropped,
    // and the telephone keeps what it has taken.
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
    // Ends the work under way with this text: the server has gone, or it
    // neither answers nor times out.
    void Abandon(TWorkEnd::TKind kind, const QString& text);
    // After an error of the link: when the server has gone, the work it held
    // ends with cause. True when it did.
    bool EndIfLinkGone(const QString& cause);

    // What there is to show.
    bool UploadUnderWay() const { return Uploading; }
    // The telephone has identified itself and the image's blocks are going.
    bool Transferring() const { return Sending; }
    qint64 AcknowledgedBytes() const { return Acknowledged; }
    int AcknowledgedBlocks() const { return Blocks; }
    qint64 ImageSize() const { return qint64(Image.size()); }
    TProgramHeld ProgramHeld() const { return Held; }
    // The device type of the last identification reply, when it had one.
    std::optional<QString> DeviceType() const { return Identified; }
    // Seconds since the upload's identification was asked for.
    double UploadSeconds() const;
    // The upload's figures for the status line: bytes acknowledged of all,
    // time, rate.
    QString UploadFigures() const;
    // A request awaits its answer.
    bool Awaiting() const;

signals:
    void Status(const QString& text);
    // The upload's progress, or its end: what shows it is to follow.
    void UploadChanged();
    // The telephone answered a block of the upload.
    void BlockAnswered();
    void Ended(const TWorkEnd& end);

private:
    // A request sent on the link whose answer has not come yet.
    struct TRequest {
        TOperationState Judged = opIdle; // how its answer is taken
        std::uint8_t Channel = 0;
        bool Command = false;            // sent with SendCommand, else with SendBlock
        QByteArray Bytes;                // the command byte, or the block
        bool Dropped = false;            // its answer is only stored: its work has ended
        std::uint64_t Connection = 0;    // the link's connection it was sent on
    };

    bool AskUser(TQuestion::TKind kind, const QString& text, TOperationState about, std::uint8_t channel = 0);
    bool OpenChannel(std::uint8_t channel, std::optional<TOperationState> retryState);
    bool OpenLoaderChannel();
    void SendRequest(TRequest request);
    void SendCommandRequest(TOperationState judged, std::uint8_t channel, std::uint8_t command);
    void SendBlockRequest(TOperationState judged, std::uint8_t channel, const QByteArray& block);
    std::optional<TRequest> TakeAnswered();
    void ForgetRequestsOfGoneServers();
    void DropAnswers(bool uploadOnly);
    // Every piece of work that was sent ends here.
    void Finish(TWorkEnd::TKind kind, QString text);

    void CheckIdentification();
    void AcknowledgeBlock();
    std::int32_t SendNextBlock();
    void Answer(const QString& accepted, const QString& refused);

    TDeviceLink* QBP;
    std::deque<TRequest> Outstanding;
    TByteArray Image;
    std::uint8_t MemoryType = 0;
    bool Uploading = false; // identification asked for, the upload not ended
    bool Sending = false;
    qint64 Acknowledged = 0;
    int Blocks = 0;
    TProgramHeld Held = TProgramHeld::Unknown;
    std::optional<QString> Identified;
    std::uint64_t Abandoned = 0; // counts the ends of work by Cancel or Abandon
    QElapsedTimer UploadClock; // since the identification was asked for
};
