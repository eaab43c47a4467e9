#pragma once

#include "cli/LoadOptions.h"
#include "link/QBP_Server_TLB.h"
#include "rules/ByteArray.h"
#include "rules/DeviceReply.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

class QEventLoop;

// How a run of k7load ended; the values are its exit codes.
enum class TLoadOutcome : int {
    Done = 0,
    Usage = 1,
    FileRefused = 2,
    WrongDevice = 3,
    Refused = 4,
    NoAnswer = 5,
    NoServer = 6,
    Interrupted = 130,
};

// The name of an outcome in the JSON result: "done", "usage", ...
QString OutcomeName(TLoadOutcome outcome);

// What a run did, for the JSON result.
struct TLoadResult {
    QString File;
    qint64 Bytes = 0;   // data bytes the telephone acknowledged
    int Blocks = 0;     // upload blocks it acknowledged
    int Retries = 0;    // requests sent again after no answer
    double Seconds = 0;
    QString DeviceType; // from the identification; empty when none came
    bool DeviceTypeKnown = false;
    TLoadOutcome Outcome = TLoadOutcome::Done;
    QString Message;    // the last message: the error, or what was done

    QJsonObject ToJson() const;
};

// One run of k7load: the file read and checked as the loader does, then the
// upload, start, reset or power-off over channel 0 of the QBP server, one
// request at a time, each awaited. The link's events are awaited in a local
// event loop; Interrupt() (Ctrl+C) ends the run at the next wait with the
// channel closed.
class TK7Load : public QObject {
    Q_OBJECT
public:
    explicit TK7Load(TLoadOptions options, QObject* parent = nullptr);

    TLoadOutcome Run();
    const TLoadResult& Result() const { return Summary; }

    // Ends the run at its next wait, or at once while it waits.
    void Interrupt();

signals:
    // What the run reports along the way; Warning goes out also when quiet.
    void Note(const QString& text);
    void Warning(const QString& text);
    void Progress(qint64 done, qint64 total, double seconds);

private:
    enum class TAnswerKind { None, Reply, TimeOut, Lost, Interrupted, Overdue };

    TLoadOutcome Work();
    TLoadOutcome Upload(const TByteArray& image);
    TLoadOutcome StartProgram();
    TLoadOutcome ResetTelephone();
    TLoadOutcome SwitchOff();
    // One request answered by the telephone: announced, sent once, judged.
    TLoadOutcome Request(const QString& announce, const std::function<void()>& send, const QString& accepted,
                         const QString& refused);
    // Sends the request, and again after each time-out while retries are
    // allowed, until an answer comes; Done with the answer in ReplyBuffer.
    TLoadOutcome Exchange(const std::function<void()>& send, int retries, const QString& what);
    TAnswerKind Await();
    void Answered(TAnswerKind kind, const QByteArray& reply = {}, const QString& message = {});
    TLoadOutcome End(TLoadOutcome outcome, const QString& message);

    TQBP_AutoServ Link;
    TLoadOptions Options;
    TLoadResult Summary;
    QElapsedTimer Clock;
    bool Interrupted = false;
    bool Awaiting = false;
    TAnswerKind Answer = TAnswerKind::None;
    QString AnswerMessage;
    TReplyBuffer ReplyBuffer {};
    std::uint16_t ReplyLength = 0;
    QEventLoop* Loop = nullptr;
};
