#include "device/Conversation.h"

#include "rules/ErrorText.h"
#include "rules/NumberFormat.h"
#include "rules/ProgramImage.h"
#include "rules/RadioBlocks.h"
#include "rules/UploadBlock.h"

#include <QLocale>
#include <algorithm>
#include <set>

namespace {

// The server names the holder; an older server does not, and the old sentence stands.
QString ChannelTakenText(const QString& refusal, std::uint8_t channel)
{
    if (!refusal.isEmpty())
        return refusal;
    // Verbatim, "Warscheinlich" included: users and their scripts know this text.
    return QStringLiteral("Der QBP-Kanal %1 konnte nicht geöffnet werden.\n"
                          "(Warscheinlich hat noch ein anderes QBP-Programm eine Verbindung auf diesem Kanal.)")
        .arg(channel);
}

// Verbatim, "nich" included.
const QString NotConnectedText = QStringLiteral("Verbindung konnte nich hergestellt werden!");
const QString NoAnswerText = QStringLiteral("Keine Antwort des Gerätes!");
const QString WrongDeviceText = QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!\n"
                                               "(Der Gerätetyp in der Seriennummer lautet nicht \"455\").");

} // namespace

QString CancelledText()
{
    return QStringLiteral("Aktion abgebrochen.");
}

QString ServerEndedText()
{
    return QStringLiteral("Der QBP-Server wurde beendet.");
}

double TUpload::Seconds() const
{
    return double(TransferNs + (TransferClock.isValid() ? TransferClock.nsecsElapsed() : 0)) / 1e9;
}

TConversation::TConversation(TDeviceLink* link, QObject* parent)
    : QObject(parent), QBP(link)
{
    TakeLinkEvents();
}

void TConversation::SetTransmitterMemory(TTransmitterMemory* memory)
{
    TransmitterStore = memory;
    if (memory && memory->TransmitterWasOn() != Transmitter) {
        Transmitter = !Transmitter;
        emit TransmitterChanged(Transmitter);
    }
}

TOperationState TConversation::OperationState() const
{
    switch (CurrentPhase) {
    case TPhase::Identifying: return opIdentify;
    case TPhase::Transferring: return opUpload;
    case TPhase::Requesting:
        switch (Current->Kind) {
        case TWorkKind::Run: return opRun;
        case TWorkKind::Reset: return opReset;
        case TWorkKind::Radio: return opRadio;
        default: return opIdle;
        }
    default: return opIdle;
    }
}

bool TConversation::Awaiting() const
{
    return CurrentPhase == TPhase::Opening || CurrentPhase == TPhase::Identifying || CurrentPhase == TPhase::Transferring
        || CurrentPhase == TPhase::Requesting || CurrentPhase == TPhase::Stopping || !Superseded.empty();
}

QString TConversation::UploadFigures() const
{
    const QString separator = QLocale().decimalPoint();
    return Upload.Acknowledged == Upload.Size()
        ? FormatTransferFigures(Upload.Acknowledged, -1, Upload.Seconds(), separator)
        : FormatTransferFigures(Upload.Acknowledged, Upload.Size(), Upload.Seconds(), separator);
}

std::optional<TQuestion> TConversation::OpenQuestion() const
{
    if (Questions.empty() || !Questions.front().Shown)
        return std::nullopt;
    return Questions.front().Question;
}

// The upload's time runs while its blocks go, not while a question about
// them waits for the user.
void TConversation::SetPhase(TPhase phase)
{
    if (CurrentPhase == TPhase::Transferring && phase != TPhase::Transferring && Upload.TransferClock.isValid()) {
        Upload.TransferNs += Upload.TransferClock.nsecsElapsed();
        Upload.TransferClock.invalidate();
    }
    if (phase == TPhase::Transferring && CurrentPhase != TPhase::Transferring)
        Upload.TransferClock.start();
    CurrentPhase = phase;
}

void TConversation::SetUsable(TRequestsUsable usable)
{
    if (Usable == usable)
        return;
    Usable = usable;
    emit RequestsUsableChanged();
}

void TConversation::SetTransmitter(bool on)
{
    if (Transmitter == on)
        return;
    Transmitter = on;
    if (TransmitterStore)
        TransmitterStore->RememberTransmitterOn(on);
    emit TransmitterChanged(on);
    // Closing asked about a transmitter that has gone off meanwhile: there
    // is nothing left to ask, and closing goes on.
    const auto aboutTransmitter = [](const TAsked& asked) { return asked.Question.Kind == TQuestion::TransmitterOn; };
    if (!on && std::any_of(Questions.begin(), Questions.end(), aboutTransmitter)) {
        Withdraw(aboutTransmitter, false);
        GrantClosing();
    }
}

TConversation::TWork TConversation::Begin(TWorkKind kind, TWaiting what)
{
    // A request the user made before this one, still waiting for an answer
    // about the upload, is overtaken by it.
    Withdraw([](const TAsked& asked) { return asked.Work == 0 && asked.Request->Kind != TWaiting::Close; }, false);
    // What the end of the work before brings on waits until this work has begun.
    const TTelling telling(Ending);
    // Requests sent to a server that has gone since get no answer.
    EndWorkOfGoneConnections();
    if (Current) {
        const bool awaited = std::any_of(Outstanding.begin(), Outstanding.end(),
                                         [this](const TRequest& request) { return request.Work == Current->Id; });
        // An upload gives way; so does work with nothing sent yet or a
        // question open about it. An answer awaited for a start, reset or
        // radio request ends that request when it comes.
        if (Current->Kind == TWorkKind::Upload)
            EndCurrent(TWorkEnd::Cancelled, CancelledText());
        else if (!awaited || CurrentPhase == TPhase::Asking)
            EndCurrent(TWorkEnd::Cancelled, QString());
        else {
            Superseded.push_back(*Current);
            Current.reset();
            SetPhase(TPhase::Idle);
        }
    }
    const TWork work{++LastWork, kind, std::move(what)};
    Current = work;
    SetPhase(TPhase::Opening);
    emit Started(work.Id, kind);
    return work;
}

bool TConversation::IsCurrent(std::uint64_t work) const
{
    return Current && Current->Id == work;
}

bool TConversation::IsSuperseded(std::uint64_t work) const
{
    return std::any_of(Superseded.begin(), Superseded.end(), [work](const TWork& w) { return w.Id == work; });
}

// ---- questions

void TConversation::Ask(TAsked asked)
{
    asked.Question.Id = ++LastQuestion;
    Questions.push_back(std::move(asked));
    ShowQuestion();
}

// The question in front is shown once; who answers may answer at once, so
// not while an end is being told.
void TConversation::ShowQuestion()
{
    if (Ending > 0 || Questions.empty() || Questions.front().Shown || Questions.front().NoteAwaited != 0)
        return;
    Questions.front().Shown = true;
    // A copy: who answers at once may take the question away.
    const TQuestion question = Questions.front().Question;
    emit Asked(question);
}

void TConversation::AskAboutWork(TQuestion::TKind kind, const QString& text, TOperationState about,
                                 std::uint8_t channel, TPhase before, std::optional<TRequest> resend, bool withLineState)
{
    TAsked asked;
    asked.Question = {0, kind, text, {}, about, channel};
    if (withLineState)
        asked.NoteAwaited = QBP->AskLineState();
    asked.Work = Current->Id;
    asked.Before = before;
    asked.Resend = std::move(resend);
    SetPhase(TPhase::Asking);
    Ask(std::move(asked));
}

void TConversation::AskAboutRequest(TQuestion::TKind kind, const QString& text, TWaiting request)
{
    TAsked asked;
    asked.Question = {0, kind, text, {}, opIdle, 0};
    asked.Request = std::move(request);
    Ask(std::move(asked));
}

template <class P>
void TConversation::Withdraw(P&& which, bool goOn)
{
    bool front = true;
    for (auto asked = Questions.begin(); asked != Questions.end();) {
        if (!which(*asked)) {
            ++asked;
            front = false;
            continue;
        }
        const TAsked withdrawn = std::move(*asked);
        asked = Questions.erase(asked);
        if (goOn && withdrawn.Request)
            GoOn = withdrawn.Request;
        if (front && withdrawn.Shown)
            emit QuestionWithdrawn(withdrawn.Question.Id);
    }
}

// Names how far the upload came, as it grows while the question is open.
QString TConversation::EndUploadText(const TWaiting& request) const
{
    QString question;
    switch (request.Kind) {
    case TWaiting::Run: question = QStringLiteral("Übertragung abbrechen und das unvollständige Programm starten?"); break;
    case TWaiting::Reset: question = QStringLiteral("Übertragung abbrechen und das K7 zurücksetzen?"); break;
    case TWaiting::PowerOff: question = QStringLiteral("Übertragung abbrechen und das K7 ausschalten?"); break;
    case TWaiting::Radio:
    case TWaiting::Transmitter: question = QStringLiteral("Übertragung abbrechen und den Funkbefehl senden?"); break;
    case TWaiting::Close: question = QStringLiteral("Übertragung abbrechen und den K7 Memory Loader beenden?"); break;
    case TWaiting::Upload: break; // never asked about: it follows the upload it ends
    }
    return QStringLiteral("Das SK7-Programm wird noch ins K7-Telefon übertragen (%1).\n")
               .arg(FormatByteCount(Upload.Acknowledged, Upload.Size()))
        + question;
}

void TConversation::ShowFiguresInQuestion()
{
    for (TAsked& asked : Questions) {
        if (asked.Question.Kind != TQuestion::EndUpload)
            continue;
        asked.Question.Text = EndUploadText(*asked.Request);
        if (asked.Shown) {
            const TQuestion question = asked.Question;
            emit QuestionChanged(question);
            return;
        }
    }
}

void TConversation::Answer(std::uint64_t question, TAnswer answer)
{
    if (Questions.empty() || !Questions.front().Shown || Questions.front().Question.Id != question)
        return;
    const TAsked asked = std::move(Questions.front());
    Questions.pop_front();
    if (asked.Work != 0)
        AnswerAboutWork(asked, answer);
    else
        AnswerAboutRequest(asked, answer);
    Settle();
}

// The current work waited for this answer; every way it ends withdraws the
// question first, so the work is still the current one.
void TConversation::AnswerAboutWork(const TAsked& asked, TAnswer answer)
{
    const bool goOn = answer == TAnswer::Yes;
    switch (asked.Question.Kind) {
    case TQuestion::ChannelTaken:
        if (!goOn) {
            // Sent again after no answer, the request ends as one without
            // its answer; the status line keeps saying why.
            if (asked.Resend)
                EndCurrent(TWorkEnd::NoAnswer, QString());
            else
                EndCurrent(TWorkEnd::ChannelTaken, asked.Question.Text);
            return;
        }
        SetPhase(TPhase::Opening);
        OpenAndSend(asked.Question.Channel, asked.Resend, asked.Before);
        return;
    case TQuestion::NoAnswer:
        if (!goOn) {
            SetUsableAfterGivingUp();
            EndCurrent(TWorkEnd::NoAnswer, CancelledText());
            return;
        }
        // The server sends nothing after its time-out: only the request sent
        // again, on its own channel, gets an answer.
        SetPhase(TPhase::Opening);
        OpenAndSend(asked.Question.Channel, asked.Resend, asked.Before);
        return;
    case TQuestion::WrongDevice:
        if (!goOn) {
            EndCurrent(TWorkEnd::WrongDevice, asked.Question.Text);
            return;
        }
        StartTransfer();
        return;
    default:
        return;
    }
}

void TConversation::AnswerAboutRequest(const TAsked& asked, TAnswer answer)
{
    TWaiting request = *asked.Request;
    switch (asked.Question.Kind) {
    case TQuestion::EndUpload:
        if (answer != TAnswer::Yes)
            return;
        request.UploadEndAsked = true;
        EndUploadFor(request);
        return;
    case TQuestion::StartPart:
        if (answer == TAnswer::Yes) {
            request.UploadEndAsked = true;
            StartAfterUpload(request);
        }
        return;
    case TQuestion::TransmitterOn:
        switch (answer) {
        // Only the switch-off goes, whatever the transmitter was believed to be.
        case TAnswer::Yes: {
            TWaiting off(TWaiting::Transmitter);
            off.SwitchOff = true;
            StartAfterUpload(off);
            return;
        }
        case TAnswer::No: GrantClosing(); return;
        case TAnswer::Cancel: return;
        }
        return;
    default:
        return;
    }
}

// ---- requests

void TConversation::Request(TWaiting request)
{
    // One request waits at a time: the newer takes the place of the older.
    Withdraw([](const TAsked& asked) { return asked.Work == 0; }, false);
    if (UploadUnderWay()) {
        const QString text = EndUploadText(request);
        AskAboutRequest(TQuestion::EndUpload, text, std::move(request));
        return;
    }
    Start(request);
    Settle();
}

void TConversation::Start(const TWaiting& request)
{
    switch (request.Kind) {
    case TWaiting::Run:
        // Asked and answered: the start ends the upload. Else a program the
        // telephone holds in part is started only when the user says so.
        if (!request.UploadEndAsked && Held == TProgramHeld::Part) {
            Withdraw([](const TAsked& asked) { return asked.Work == 0; }, false);
            AskAboutRequest(TQuestion::StartPart,
                            QStringLiteral("Das SK7-Programm wurde nicht vollständig ins K7-Telefon übertragen.\n"
                                           "Das unvollständige Programm trotzdem starten?"),
                            request);
            return;
        }
        BeginRun();
        return;
    case TWaiting::Reset:
        BeginRequest(TWorkKind::Reset, request, QStringLiteral("K7 Neustart..."), LoaderChannel);
        return;
    case TWaiting::PowerOff:
        BeginRequest(TWorkKind::PowerOff, request, QStringLiteral("K7 wird abgeschaltet..."), LoaderChannel);
        return;
    case TWaiting::Radio: BeginRequest(TWorkKind::Radio, request, request.Status, RadioChannel); return;
    case TWaiting::Transmitter: BeginTransmitter(request.SwitchOff); return;
    case TWaiting::Close: GoOnClosing(); return;
    case TWaiting::Upload: BeginUpload(request); return;
    }
}

void TConversation::Run()
{
    Request(TWaiting(TWaiting::Run));
}

void TConversation::Reset()
{
    Request(TWaiting(TWaiting::Reset));
}

void TConversation::PowerOff()
{
    Request(TWaiting(TWaiting::PowerOff));
}

void TConversation::Radio(const QByteArray& block, const QString& status)
{
    TWaiting radio(TWaiting::Radio);
    radio.Block = block;
    radio.Status = status;
    Request(std::move(radio));
}

void TConversation::SwitchTransmitter()
{
    Request(TWaiting(TWaiting::Transmitter));
}

void TConversation::StartUpload(const TByteArray& image, std::uint8_t memoryType)
{
    TWaiting upload(TWaiting::Upload);
    upload.Image = image;
    upload.MemoryType = memoryType;
    if (UploadUnderWay()) {
        // The upload before ends first; an empty image only ends it.
        EndUploadFor(image.empty() ? std::nullopt : std::optional(std::move(upload)));
        return;
    }
    if (image.empty())
        return;
    BeginUpload(upload);
    Settle();
}

// A request answered while an upload began meanwhile waits for its end.
void TConversation::StartAfterUpload(const TWaiting& request)
{
    if (UploadUnderWay())
        EndUploadFor(request);
    else
        Start(request);
}

void TConversation::BeginUpload(const TWaiting& upload)
{
    Begin(TWorkKind::Upload, TWaiting(TWaiting::Upload));
    Upload = TUpload{};
    Upload.Image = upload.Image;
    Upload.MemoryType = upload.MemoryType;
    emit UploadChanged();
    OpenAndSend(LoaderChannel, std::nullopt, TPhase::Identifying);
}

// Blocks on their way are answered first, so that the upload's figures tell
// what the telephone took and none of its blocks reaches the telephone after
// its end; what follows goes on once the upload has ended.
void TConversation::EndUploadFor(std::optional<TWaiting> next)
{
    if (CurrentPhase == TPhase::Stopping || CanStop()) {
        AfterStopping = std::move(next);
        if (CurrentPhase != TPhase::Stopping)
            BeginStopping();
        return;
    }
    if (UploadUnderWay())
        EndCurrent(TWorkEnd::Cancelled, CancelledText());
    if (next)
        Start(*next);
    Settle();
}

void TConversation::BeginRun()
{
    BeginRequest(TWorkKind::Run, TWaiting(TWaiting::Run), QStringLiteral("Starte Programm im K7..."), LoaderChannel);
}

// A start, reset, power-off or radio block: said, then its channel opened
// and the request sent.
void TConversation::BeginRequest(TWorkKind kind, const TWaiting& what, const QString& status, std::uint8_t channel)
{
    Begin(kind, what);
    emit Status(status);
    OpenAndSend(channel, std::nullopt, TPhase::Requesting);
}

void TConversation::BeginTransmitter(bool switchOff)
{
    TWaiting what(TWaiting::Transmitter);
    what.SwitchOff = switchOff;
    const TWork work = Begin(TWorkKind::Radio, what);
    // Closing waits for the switch-off that it asked for.
    if (switchOff)
        ClosingWork = work.Id;
    OpenAndSend(RadioChannel, std::nullopt, TPhase::Requesting);
}

// ---- closing

bool TConversation::Close()
{
    if (ClosingGranted)
        return true;
    // Asked already, or the transmitter is being switched off.
    if (ClosingUnderWay())
        return false;
    if (UploadUnderWay()) {
        Request(TWaiting(TWaiting::Close));
        return false;
    }
    if (!Transmitter)
        return true;
    GoOnClosing();
    return false;
}

bool TConversation::ClosingUnderWay() const
{
    const auto close = [](const std::optional<TWaiting>& request) {
        return request && request->Kind == TWaiting::Close;
    };
    return ClosingWork != 0 || close(AfterStopping) || close(GoOn)
        || std::any_of(Questions.begin(), Questions.end(), [&close](const TAsked& asked) { return close(asked.Request); });
}

// The upload is settled: the transmitter is asked about, if it is on.
void TConversation::GoOnClosing()
{
    if (!Transmitter) {
        GrantClosing();
        return;
    }
    Withdraw([](const TAsked& asked) { return asked.Work == 0; }, false);
    AskAboutRequest(TQuestion::TransmitterOn,
                    QStringLiteral("Der Sender des K7 ist noch eingeschaltet.\n"
                                   "Soll er vor dem Beenden ausgeschaltet werden?"),
                    TWaiting(TWaiting::Close));
}

void TConversation::GrantClosing()
{
    ClosingGranted = true;
    emit ReadyToClose();
}

// ---- sending

// Opens the current work's channel and sends its first request, or the one
// sent again after no answer, at once: the link holds the requests until
// the server has opened the channel, and drops them if it refuses
// (ChannelAnswered), so nothing reaches another channel.
void TConversation::OpenAndSend(std::uint8_t channel, std::optional<TRequest> resend, TPhase then)
{
    Opening.push_back({QBP->OpenChannel(channel), channel, resend, then, Current->Id, Current->Kind});
    if (!resend) {
        SendFirst();
        return;
    }
    SetPhase(then);
    const bool start = resend->Judged == opRun;
    Send(*resend);
    // A start lets its channel go at once, sent again too.
    if (start)
        QBP->CloseChannel();
    // The blocks behind the one sent again follow it.
    if (then == TPhase::Transferring)
        FillWindow(false);
}

// A channel that another QBP program holds: what was sent behind its opening
// never went. The work whose channel it is may try again; work that a newer
// request took the place of ends, asking nothing.
void TConversation::ChannelAnswered(TRequestId request, bool opened, const QString& refusal)
{
    const auto found = std::find_if(Opening.begin(), Opening.end(),
                                    [request](const TOpening& open) { return open.Request == request; });
    if (found == Opening.end())
        return;
    const TOpening open = *found;
    Opening.erase(found);
    if (opened) {
        if (open.Kind == TWorkKind::PowerOff && IsCurrent(open.Work))
            PowerOffSent();
        return;
    }
    std::erase_if(Outstanding, [&open](const TRequest& sent) { return sent.Work == open.Work; });
    // A transmitter switched on by a command that never went is not on.
    if (open.Kind == TWorkKind::Radio && Transmitter && TransmitterOnWork == open.Work)
        SetTransmitter(false);
    if (IsSuperseded(open.Work)) {
        End(open.Work, TWorkEnd::ChannelTaken, QString(), false);
        return;
    }
    emit Status(NotConnectedText);
    if (!IsCurrent(open.Work))
        return;
    // Every way the work ends withdraws a question about it first.
    if (CurrentPhase == TPhase::Asking)
        Withdraw([&open](const TAsked& asked) { return asked.Work == open.Work; }, false);
    AskAboutWork(TQuestion::ChannelTaken, ChannelTakenText(refusal, open.Channel),
                 open.Resend ? open.Resend->Judged : JudgedAs(open.Kind), open.Channel, open.Then, open.Resend);
}

TOperationState TConversation::JudgedAs(TWorkKind kind)
{
    switch (kind) {
    case TWorkKind::Upload: return opIdentify;
    case TWorkKind::Run: return opRun;
    case TWorkKind::Reset: return opReset;
    case TWorkKind::Radio: return opRadio;
    case TWorkKind::PowerOff: break;
    }
    return opIdle;
}

// The first request of the current work, its channel open.
void TConversation::SendFirst()
{
    const TWork work = *Current;
    switch (work.Kind) {
    case TWorkKind::Upload:
        SetPhase(TPhase::Identifying);
        Send({opIdentify, LoaderChannel, TCommand{IdentifyCommand}, work.Id, 0});
        return;
    case TWorkKind::Run:
        SetPhase(TPhase::Requesting);
        Send({opRun, LoaderChannel, RunBlock, work.Id, 0});
        QBP->CloseChannel();
        return;
    case TWorkKind::Reset:
        SetPhase(TPhase::Requesting);
        Send({opReset, LoaderChannel, TCommand{ResetCommand}, work.Id, 0});
        return;
    case TWorkKind::Radio:
        SetPhase(TPhase::Requesting);
        if (work.What.Kind != TWaiting::Transmitter) {
            Send({opRadio, RadioChannel, work.What.Block, work.Id, 0});
            return;
        }
        // Switching on counts from its sending: a lost answer must never
        // leave on a transmitter believed off. Switching off counts once
        // the telephone has taken it.
        if (!Transmitter && !work.What.SwitchOff) {
            TransmitterOnWork = work.Id;
            SetTransmitter(true);
            emit Status(QStringLiteral("Schalte Sender ein..."));
            Send({opRadio, RadioChannel, TCommand{TransmitterOnCommand}, work.Id, 0});
        } else {
            emit Status(QStringLiteral("Schalte Sender aus..."));
            TransmitterOffWork = work.Id;
            Send({opRadio, RadioChannel, TCommand{TransmitterOffCommand}, work.Id, 0});
        }
        return;
    case TWorkKind::PowerOff:
        // Nothing is awaited of a power-off: it ends once it has gone, with
        // its channel open (PowerOffSent). The channel is let go at once,
        // also while a request before it awaits its answer.
        SetPhase(TPhase::Requesting);
        QBP->SendCommand(PowerOffCommand);
        if (!Superseded.empty())
            QBP->CloseChannel();
        return;
    }
}

// A request whose answer was awaited before the power-off is awaited again
// as it was.
void TConversation::PowerOffSent()
{
    EndCurrent(TWorkEnd::Done, QStringLiteral("K7 wird abgeschaltet..."), false);
    if (!Current && !Superseded.empty()) {
        Current = Superseded.back();
        Superseded.pop_back();
        SetPhase(TPhase::Requesting);
    }
}

void TConversation::Send(TRequest request)
{
    if (const auto* command = std::get_if<TCommand>(&request.Sent))
        request.Id = QBP->SendCommand(command->Byte);
    else if (request.Queued)
        request.Id = QBP->QueueBlock(std::get<QByteArray>(request.Sent), request.BeginsTurn);
    else
        request.Id = QBP->SendBlock(std::get<QByteArray>(request.Sent));
    request.Connection = QBP->ConnectionNumber();
    Outstanding.push_back(std::move(request));
}

std::optional<TConversation::TRequest> TConversation::TakeAnswered(TRequestId id)
{
    EndWorkOfGoneConnections();
    const auto found = std::find_if(Outstanding.begin(), Outstanding.end(),
                                    [id](const TRequest& request) { return request.Id == id; });
    if (id == 0 || found == Outstanding.end())
        return std::nullopt;
    TRequest request = std::move(*found);
    Outstanding.erase(found);
    return request;
}

// Requests sent to a server that has gone since, on a connection that a
// newer one replaced, get no answer: the work that waits only for them ends.
void TConversation::EndWorkOfGoneConnections()
{
    const std::uint64_t connection = QBP->ConnectionNumber();
    std::set<std::uint64_t> lost;
    std::erase_if(Outstanding, [connection, &lost](const TRequest& request) {
        if (request.Connection == connection)
            return false;
        lost.insert(request.Work);
        return true;
    });
    for (const std::uint64_t work : lost) {
        const bool awaited = std::any_of(Outstanding.begin(), Outstanding.end(),
                                         [work](const TRequest& request) { return request.Work == work; });
        // The current work is waiting for its request's answer only while
        // its phase says so; sent again after a question, it has a new one.
        if (!awaited && (IsSuperseded(work) || (IsCurrent(work) && CurrentPhase != TPhase::Asking
                                                && CurrentPhase != TPhase::Opening)))
            End(work, TWorkEnd::ServerGone, ErrorReportText(QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen")),
                false);
    }
}

// ---- ends

// The one end of every piece of work: told once, by Ended. The current
// work's end also goes to the status line (with how far an upload came);
// the channel is closed once no work awaits anything more.
void TConversation::End(std::uint64_t id, TWorkEnd::TKind kind, QString text, bool say)
{
    TWork work;
    const bool current = IsCurrent(id);
    if (current) {
        work = *Current;
        SetPhase(TPhase::Idle);
        Current.reset();
        if (work.Kind == TWorkKind::Upload && Upload.BlocksSent > 0) {
            Held = kind == TWorkEnd::Done ? TProgramHeld::Whole : TProgramHeld::Part;
            if (!text.isEmpty())
                text += QLatin1Char(' ') + UploadFigures();
        }
        // A telephone that is no K7 leaves the status line as it was, and a
        // channel taken leaves the status that said so.
        if (say && !text.isEmpty() && kind != TWorkEnd::WrongDevice && kind != TWorkEnd::ChannelTaken)
            emit Status(text);
    } else {
        const auto found = std::find_if(Superseded.begin(), Superseded.end(), [id](const TWork& w) { return w.Id == id; });
        if (found == Superseded.end())
            return;
        work = *found;
        Superseded.erase(found);
    }
    {
        const TTelling telling(Ending);
        // No question stays about work that has ended; a request that waited
        // for the upload's end goes on once this end is told, unless the
        // server has gone: then it ends with it, as at a cancel, and nothing
        // goes on the line again before the user asks anew.
        const bool goOn = kind != TWorkEnd::ServerGone;
        Withdraw([id, upload = work.Kind == TWorkKind::Upload](const TAsked& asked) {
            return asked.Work == id || (upload && asked.Question.Kind == TQuestion::EndUpload);
        }, goOn);
        if (work.Kind == TWorkKind::Upload && AfterStopping) {
            if (goOn)
                GoOn = std::exchange(AfterStopping, std::nullopt);
            else
                AfterStopping.reset();
        }
        // An upload that a new image replaced leaves them off for the new one.
        const bool replaced = work.Kind == TWorkKind::Upload && current && Upload.Replaced;
        if (kind == TWorkEnd::NoAnswer || (work.Kind == TWorkKind::Upload && kind == TWorkEnd::Cancelled && !replaced))
            SetUsableAfterGivingUp();
        if (id == TransmitterOffWork) {
            TransmitterOffWork = 0;
            if (kind == TWorkEnd::Done)
                SetTransmitter(false);
        }
        bool closingSettled = false;
        if (id == ClosingWork) {
            ClosingWork = 0;
            closingSettled = !Transmitter && !ClosingGranted;
        }
        // A gone server has no channel to close, and a call would start a new
        // one. A channel that could not be opened leaves the one held before,
        // if an earlier request kept one. What an upload that ended still has
        // waiting at the server never goes to the telephone, nor before the
        // next request.
        const bool queued = std::any_of(Outstanding.begin(), Outstanding.end(), [id](const TRequest& request) {
            return request.Work == id && request.Queued;
        });
        const bool closing = !Current && Superseded.empty();
        if (kind != TWorkEnd::ServerGone && QBP->Connected() && closing)
            QBP->CloseChannel();
        else if (kind != TWorkEnd::ServerGone && QBP->Connected() && queued)
            QBP->DropQueued();
        if (work.Kind == TWorkKind::Upload && current) {
            RefusalShown = kind == TWorkEnd::Refused;
            emit UploadChanged();
        } else if (kind == TWorkEnd::NoAnswer && RefusalShown) {
            RefusalShown = false;
            emit UploadChanged();
        }
        emit Ended({kind, text, work.Id, work.Kind});
        if (closingSettled)
            GrantClosing();
    }
    Settle();
}

void TConversation::Settle()
{
    if (Ending > 0)
        return;
    while (GoOn && Ending == 0)
        Start(*std::exchange(GoOn, std::nullopt));
    ShowQuestion();
}

// A request given up (no answer, an upload cancelled): the telephone may be
// reset or switched off again.
void TConversation::SetUsableAfterGivingUp()
{
    if (Usable == TRequestsUsable::None)
        SetUsable(TRequestsUsable::ResetAndOff);
}

void TConversation::NewImage()
{
    Withdraw([](const TAsked& asked) { return asked.Work == 0 && asked.Request->Kind != TWaiting::Close; }, false);
    SetUsable(TRequestsUsable::None);
    if (UploadUnderWay()) {
        Upload.Replaced = true;
        // Closing that waits for the upload's end still does.
        const bool closing = AfterStopping && AfterStopping->Kind == TWaiting::Close;
        EndUploadFor(closing ? AfterStopping : std::nullopt);
        return;
    }
    Settle();
}

void TConversation::Cancel()
{
    Withdraw([](const TAsked&) { return true; }, false);
    AfterStopping.reset();
    // Cancelled again meanwhile: the answers are still awaited.
    if (CurrentPhase == TPhase::Stopping)
        return;
    if (CanStop()) {
        {
            const TTelling telling(Ending);
            while (!Superseded.empty())
                End(Superseded.front().Id, TWorkEnd::Cancelled, QString());
        }
        BeginStopping();
        Settle();
        return;
    }
    {
        const TTelling telling(Ending);
        if (Current)
            EndCurrent(TWorkEnd::Cancelled, CancelledText());
        while (!Superseded.empty())
            End(Superseded.front().Id, TWorkEnd::Cancelled, QString());
    }
    Settle();
}

void TConversation::Abandon(TWorkEnd::TKind kind, const QString& text)
{
    // A sentence of its own, before the figures that may follow it.
    EndAll(kind, ErrorReportText(text), true);
}

void TConversation::EndAll(TWorkEnd::TKind kind, const QString& text, bool say)
{
    const std::uint64_t connection = QBP->ConnectionNumber();
    std::erase_if(Outstanding, [connection](const TRequest& request) { return request.Connection != connection; });
    {
        const TTelling telling(Ending);
        if (Current)
            EndCurrent(kind, text, say);
        while (!Superseded.empty())
            End(Superseded.front().Id, kind, text);
    }
    Settle();
}

// With nothing under way the status line says it, and the next request
// finds out anew.
void TConversation::Quit()
{
    if (!Current && Superseded.empty()) {
        emit Status(ServerEndedText());
        return;
    }
    Abandon(TWorkEnd::ServerGone, ServerEndedText());
}

// ---- the link's events

void TConversation::TakeLinkEvents()
{
    connect(QBP, &TDeviceLink::OnReceive, this,
            [this](QObject*, const QVariant& block, TRequestId request) { Receive(block, request); });
    connect(QBP, &TDeviceLink::OnTimeOut, this, [this](QObject*, TRequestId request) { TimeOut(request); });
    connect(QBP, &TDeviceLink::OnDropped, this, [this](QObject*, TRequestId request) { Dropped(request); });
    connect(QBP, &TDeviceLink::OnChannel, this,
            [this](QObject*, TRequestId request, bool opened, const QString& refusal) {
                ChannelAnswered(request, opened, refusal);
            });
    connect(QBP, &TDeviceLink::OnLineState, this,
            [this](QObject*, TRequestId request, const QString& state) { LineStateAnswered(request, state); });
    connect(QBP, &TDeviceLink::OnQuit, this, [this] { Quit(); });
    connect(QBP, &TDeviceLink::OnConnectionLost, this, [this](QObject*, const QString& message) { Lost(message); });
}

// A connection lost ends the work under way with its reason, which the user
// learns of as of a failed request; while nothing was under way the status
// line says it, and the next request finds out anew.
void TConversation::Lost(const QString& message)
{
    const bool underWay = Current || !Superseded.empty();
    const bool atOpen = Current && Current->Kind == TWorkKind::Upload
                     && (CurrentPhase == TPhase::Opening || CurrentPhase == TPhase::Identifying);
    if (!underWay) {
        emit Status(ErrorReportText(message));
        return;
    }
    Abandon(TWorkEnd::ServerGone, message);
    emit LinkFailed(message, atOpen);
}

void TConversation::Receive(const QVariant& block, TRequestId request)
{
    // Replies travel as byte strings; anything else is no reply.
    if (block.typeId() != QMetaType::QByteArray)
        return;
    ReplyBytes = StoreReply(Reply, block.toByteArray());
    // Without a request awaiting it, or for work that has ended, the reply is only stored.
    const std::optional<TRequest> answered = TakeAnswered(request);
    if (!answered)
        return;
    if (IsSuperseded(answered->Work)) {
        Answered(answered->Work, answered->Judged);
        return;
    }
    if (!IsCurrent(answered->Work))
        return;
    switch (CurrentPhase) {
    case TPhase::Identifying: CheckIdentification(); break;
    case TPhase::Transferring:
        if (answered->Judged == opUpload)
            AcknowledgeBlock(*answered);
        break;
    case TPhase::Requesting: Answered(answered->Work, answered->Judged); break;
    case TPhase::Stopping:
        if (answered->Judged != opUpload)
            break;
        // An upload ending for a new image frees nothing: the requests wait
        // for the new one's first answer.
        if (Upload.Replaced)
            emit BlockAnswered();
        else
            BlockAnsweredAtAll();
        if (IsAcknowledgement(Reply, ReplyBytes)) {
            CountBlock(*answered);
            ShowFiguresInQuestion();
            emit UploadChanged();
        }
        StopWhenSettled();
        break;
    case TPhase::Idle:
    case TPhase::Opening:
    case TPhase::Asking: break; // nothing of the current work awaits it
    }
}

// A queued block that the server dropped never reached the telephone.
void TConversation::Dropped(TRequestId id)
{
    const std::optional<TRequest> dropped = TakeAnswered(id);
    if (!dropped || !IsCurrent(dropped->Work))
        return;
    switch (CurrentPhase) {
    // Dropped though no block before it failed: it goes again as after no answer.
    case TPhase::Transferring: AskAfterNoAnswer(*dropped); break;
    case TPhase::Stopping: StopWhenSettled(); break;
    case TPhase::Idle:
    case TPhase::Opening:
    case TPhase::Identifying:
    case TPhase::Requesting:
    case TPhase::Asking: break;
    }
}

void TConversation::CheckIdentification()
{
    Identified = ReplyBytes >= 5 ? std::optional(QString::fromLatin1(reinterpret_cast<const char*>(Reply.data()) + 2, 3))
                                 : std::nullopt;
    if (!CarriesK7DeviceType(Reply, ReplyBytes)) {
        AskAboutWork(TQuestion::WrongDevice, WrongDeviceText, opIdentify, LoaderChannel, TPhase::Identifying);
        return;
    }
    StartTransfer();
}

void TConversation::StartTransfer()
{
    emit Status(QStringLiteral("Übertrage SK7-Programm ins K7-Telefon..."));
    Upload.NextAddress = ProgramBaseAddress;
    SetPhase(TPhase::Transferring);
    FillWindow(true);
    emit UploadChanged();
}

void TConversation::FillWindow(bool beginsTurn)
{
    const std::uint64_t work = Current->Id;
    while (IsCurrent(work) && CurrentPhase == TPhase::Transferring
           && BlocksOnTheirWay() < std::max(1, QBP->BlocksInFlight())) {
        if (SendNextBlock(beginsTurn) == 0)
            return;
        beginsTurn = false;
    }
}

int TConversation::BlocksOnTheirWay() const
{
    if (!Current)
        return 0;
    return int(std::count_if(Outstanding.begin(), Outstanding.end(), [this](const TRequest& request) {
        return request.Work == Current->Id && request.Judged == opUpload;
    }));
}

// The telephone took the block, and all before it.
void TConversation::CountBlock(const TRequest& block)
{
    const qint64 end = qint64(block.End) - ProgramBaseAddress;
    Upload.Acknowledged = std::max(Upload.Acknowledged, std::clamp<qint64>(end, 0, Upload.Size()));
    ++Upload.Blocks;
}

bool TConversation::CanStop() const
{
    return CurrentPhase == TPhase::Transferring && BlocksOnTheirWay() > 0 && QBP->Connected();
}

// The blocks waiting at the server are dropped at once; the answers of those
// on their way are awaited (the server bounds that wait by its time-out), so
// that the figures tell exactly what the telephone took.
void TConversation::BeginStopping()
{
    SetPhase(TPhase::Stopping);
    // Said, for the wait lasts up to the server's time-out for an answer.
    emit Status(QStringLiteral("Übertragung wird abgebrochen, warte auf die Antwort des K7 auf die gesendeten Blöcke..."));
    QBP->DropQueued();
}

// Whatever ended it, an upload whose every byte the telephone acknowledged is done.
void TConversation::StopWhenSettled()
{
    if (BlocksOnTheirWay() != 0)
        return;
    if (Upload.Acknowledged == Upload.Size())
        EndCurrent(TWorkEnd::Done, QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
    else
        EndCurrent(TWorkEnd::Cancelled, CancelledText());
}

void TConversation::BlockAnsweredAtAll()
{
    SetUsable(TRequestsUsable::All);
    emit BlockAnswered();
}

std::int32_t TConversation::SendNextBlock(bool beginsTurn)
{
    const std::int32_t endAddress = ProgramBaseAddress + std::int32_t(Upload.Image.size());
    const std::int32_t count = NextBlockDataLength(endAddress, Upload.NextAddress);
    if (count <= 0)
        return 0;
    // The bytes from the address on, as far as the image has them.
    const qint64 offset = std::clamp<qint64>(qint64(Upload.NextAddress) - ProgramBaseAddress, 0, Upload.Size());
    const qint64 length = std::min<qint64>(count, Upload.Size() - offset);
    const auto first = Upload.Image.begin() + offset;
    Send({opUpload, LoaderChannel,
          BuildUploadBlock(Upload.MemoryType, Upload.NextAddress, TByteArray(first, first + length)), Current->Id, 0,
          true, beginsTurn, Upload.NextAddress + count});
    Upload.NextAddress += count;
    ++Upload.BlocksSent;
    return count;
}

// Any answer to a block frees the telephone's requests; an acknowledgement
// lets the next block go, or ends the upload after the last. The server
// drops the blocks behind a refused one.
void TConversation::AcknowledgeBlock(const TRequest& block)
{
    BlockAnsweredAtAll();
    if (!IsAcknowledgement(Reply, ReplyBytes)) {
        EndCurrent(TWorkEnd::Refused, QStringLiteral("Übertragung abgelehnt / gescheitert."));
        return;
    }
    CountBlock(block);
    const std::uint64_t work = Current->Id;
    FillWindow(false);
    ShowFiguresInQuestion();
    emit UploadChanged();
    // Who follows the progress may have ended the upload meanwhile.
    if (IsCurrent(work) && CurrentPhase == TPhase::Transferring && BlocksOnTheirWay() == 0)
        EndCurrent(TWorkEnd::Done, QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
}

// The end of a start, reset or radio request: its answer, then the channel closed.
void TConversation::Answered(std::uint64_t work, TOperationState judged)
{
    const bool accepted = IsAcknowledgement(Reply, ReplyBytes);
    QString text;
    switch (judged) {
    case opRun:
        text = accepted ? QStringLiteral("Programm wurde gestartet.") : QStringLiteral("Programmstart verweigert (NAK).");
        break;
    case opReset:
        text = accepted ? QStringLiteral("K7 hat Reset bestätigt.") : QStringLiteral("K7 hat Reset verweigert (NAK).");
        break;
    default:
        text = accepted ? QStringLiteral("K7 hat bestätigt.") : QStringLiteral("K7 hat verweigert (NAK).");
        break;
    }
    End(work, accepted ? TWorkEnd::Done : TWorkEnd::Refused, text);
}

void TConversation::TimeOut(TRequestId id)
{
    const std::optional<TRequest> answered = TakeAnswered(id);
    if (!answered)
        return;
    // Work that a newer request took the place of asks nothing.
    if (IsSuperseded(answered->Work)) {
        End(answered->Work, TWorkEnd::NoAnswer, NoAnswerText);
        return;
    }
    if (!IsCurrent(answered->Work))
        return;
    switch (CurrentPhase) {
    case TPhase::Identifying:
    case TPhase::Transferring:
    case TPhase::Requesting: AskAfterNoAnswer(*answered); return;
    case TPhase::Stopping: StopWhenSettled(); return;
    case TPhase::Idle:
    case TPhase::Opening:
    case TPhase::Asking: return; // nothing of the current work awaited it
    }
}

void TConversation::AskAfterNoAnswer(const TRequest& request)
{
    TRequest again = request;
    if (request.Queued) {
        // The blocks behind it never reach the telephone: their drops are
        // no news. Retry sends it again as the first of a new turn, and
        // those behind it follow.
        std::erase_if(Outstanding, [&request](const TRequest& behind) {
            return behind.Work == request.Work && behind.Queued;
        });
        Upload.NextAddress = request.End;
        again.BeginsTurn = true;
    }
    AskAboutWork(TQuestion::NoAnswer, NoAnswerText, request.Judged, request.Channel, CurrentPhase, again, true);
}

// A telephone without an answer is often one left switched off, which it
// stays across server runs: the server says so, where it can, before the
// question is shown.
void TConversation::LineStateAnswered(TRequestId request, const QString& state)
{
    const auto asked = std::find_if(Questions.begin(), Questions.end(),
                                    [request](const TAsked& a) { return a.NoteAwaited == request; });
    if (request == 0 || asked == Questions.end())
        return;
    asked->NoteAwaited = 0;
    if (state.split(QLatin1Char('\n')).contains(QStringLiteral("power=0")))
        asked->Question.Detail = QStringLiteral("Das K7-Telefon ist ausgeschaltet. Einschalten: k7load --set power=1, "
                                                "oder im Verbindungsdialog des QBP-Servers.");
    ShowQuestion();
}
