#pragma once

#include "cli/LoadOptions.h"
#include "device/Conversation.h"
#include "link/QBP_Server_TLB.h"
#include "rules/ByteArray.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class QEventLoop;

// How a run of k7load ended.
enum class TLoadOutcome : int {
    Done,
    Usage,
    FileRefused,
    WrongDevice,
    Refused,
    NoAnswer,
    NoServer,
    ChannelTaken, // another program holds channel 0: its holder is named
    Interrupted,  // Ctrl+C, or another quit signal
};

// The exit code of an outcome: 0 to 6 in the order above, channel-taken as
// no-server, 130 for an interruption.
int OutcomeExitCode(TLoadOutcome outcome);

// The name of an outcome in the JSON result: "done", "usage", ...
QString OutcomeName(TLoadOutcome outcome);

// What a run did, for the JSON result.
struct TLoadResult {
    QString File;
    qint64 Bytes = 0;   // data bytes the telephone acknowledged
    int Blocks = 0;     // upload blocks it acknowledged
    int Retries = 0;    // requests sent again after no answer
    double Seconds = 0;       // the whole call, the login included
    double UploadSeconds = 0; // the upload's blocks: from the first going to the last answer
    QString DeviceType; // from the identification; empty when none came
    bool DeviceTypeKnown = false;
    TLoadOutcome Outcome = TLoadOutcome::Done;
    QString Message;    // the last message: the error, or what was done
    int Signal = 0;     // the quit signal that ended the run, if one did

    // 128 and the signal's number for a run ended by a quit signal (130 for
    // Ctrl+C, 143 for SIGTERM, 129 for SIGHUP), else the outcome's code.
    int ExitCode() const;
    QJsonObject ToJson() const;
};

// One run of k7load: the file read and checked as the loader does, then the
// upload, start, reset or power-off through the conversation with the
// telephone that the loader's window has too, each piece of work awaited in a
// local event loop. Questions on the way are answered by the options
// (--force, --retries). Interrupt() (Ctrl+C) ends the work under way with the
// channel closed.
class TK7Load : public QObject {
    Q_OBJECT
public:
    explicit TK7Load(TLoadOptions options, QObject* parent = nullptr);

    TLoadOutcome Run();
    const TLoadResult& Result() const { return Summary; }

    // Ends the run at its next wait, or at once while it waits: Ctrl+C, or
    // another quit signal, whose number becomes part of the exit code.
    void Interrupt(int signalNumber);

signals:
    // What the run reports along the way; --quiet leaves them out.
    void Note(const QString& text);
    void Progress(qint64 done, qint64 total, double seconds);

protected:
    // The server's address, how to connect and the waits, from the options.
    void SetUpLink();
    // The file read and checked as the loader does: its image in *image, or
    // the outcome that refuses it.
    std::optional<TLoadOutcome> ReadProgram(TByteArray* image);
    // The upload of the image, awaited.
    TLoadOutcome Upload(const TByteArray& image);
    // The conversation's figures of the last upload into the result.
    void TakeFigures(TLoadOutcome outcome);
    // Starts a piece of work and waits for its end.
    TLoadOutcome Step(const std::function<void()>& start);
    TLoadOutcome End(TLoadOutcome outcome, const QString& message);
    // A call of the link that failed: the server could not be started or
    // reached, or went; said with the link's reason at its head, as the
    // window's error report says it. A failure that Ctrl+C brought about
    // ends as interrupted.
    TLoadOutcome LinkFailed(const std::exception& failure);

private:
    TLoadOutcome Work();
    TAnswer Answer(const TQuestion& question);
    void ShowUpload();

protected:
    TQBP_AutoServ Link;
    TConversation Conversation{&Link};
    TLoadOptions Options;
    TLoadResult Summary;
    QElapsedTimer Clock;
    bool Interrupted = false;
    int Attempts = 0; // sendings of the request awaited, after its first
    QString NoAnswerText;
    QString NoAnswerNote; // the server's word that the telephone is switched off
    std::uint64_t StepWork = 0; // the work of the step awaited
    std::optional<TWorkEnd> Ended;
    QEventLoop* Loop = nullptr;
};
