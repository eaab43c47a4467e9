#include "cli/K7Load.h"

#include "protocol/LineKeys.h"
#include "rules/ErrorText.h"
#include "rules/ProgramImage.h"

#include <QEventLoop>
#include <QTimer>
#include <stdexcept>

namespace {

const QString ForcedText = QStringLiteral("(--force: es geht trotzdem weiter)");

} // namespace

QString OutcomeName(TLoadOutcome outcome)
{
    switch (outcome) {
    case TLoadOutcome::Done: return QStringLiteral("done");
    case TLoadOutcome::Usage: return QStringLiteral("usage");
    case TLoadOutcome::FileRefused: return QStringLiteral("file-refused");
    case TLoadOutcome::WrongDevice: return QStringLiteral("wrong-device");
    case TLoadOutcome::Refused: return QStringLiteral("refused");
    case TLoadOutcome::NoAnswer: return QStringLiteral("no-answer");
    case TLoadOutcome::NoServer: return QStringLiteral("no-server");
    case TLoadOutcome::ChannelTaken: return QStringLiteral("channel-taken");
    case TLoadOutcome::Interrupted: return QStringLiteral("interrupted");
    }
    return QString();
}

QJsonObject TLoadResult::ToJson() const
{
    return {
        {QStringLiteral("file"), File.isEmpty() ? QJsonValue() : QJsonValue(File)},
        {QStringLiteral("bytes"), Bytes},
        {QStringLiteral("blocks"), Blocks},
        {QStringLiteral("retries"), Retries},
        {QStringLiteral("seconds"), Seconds},
        {QStringLiteral("uploadSeconds"), UploadSeconds},
        {QStringLiteral("deviceType"), DeviceTypeKnown ? QJsonValue(DeviceType) : QJsonValue()},
        {QStringLiteral("outcome"), OutcomeName(Outcome)},
        {QStringLiteral("exitCode"), ExitCode()},
        {QStringLiteral("message"), Message},
    };
}

int OutcomeExitCode(TLoadOutcome outcome)
{
    switch (outcome) {
    case TLoadOutcome::Done:
    case TLoadOutcome::Usage:
    case TLoadOutcome::FileRefused:
    case TLoadOutcome::WrongDevice:
    case TLoadOutcome::Refused:
    case TLoadOutcome::NoAnswer:
    case TLoadOutcome::NoServer: return int(outcome);
    case TLoadOutcome::ChannelTaken: return int(TLoadOutcome::NoServer);
    case TLoadOutcome::Interrupted: break;
    }
    return 130;
}

int TLoadResult::ExitCode() const
{
    return Outcome == TLoadOutcome::Interrupted && Signal > 0 ? 128 + Signal : OutcomeExitCode(Outcome);
}

TK7Load::TK7Load(TLoadOptions options, QObject* parent)
    : QObject(parent), Options(std::move(options))
{
    // The options answer at once. A link's error on the way has ended the
    // work already, and the end says it.
    connect(&Conversation, &TConversation::Asked, this, [this](const TQuestion& question) {
        Conversation.Answer(question.Id, Answer(question));
    });
    connect(&Conversation, &TConversation::Status, this, &TK7Load::Note);
    connect(&Conversation, &TConversation::UploadChanged, this, &TK7Load::ShowUpload);
    // Each answer of the telephone begins the next request's count of retries.
    connect(&Conversation, &TConversation::UploadChanged, this, [this] { Attempts = 0; });
    connect(&Conversation, &TConversation::BlockAnswered, this, [this] { Attempts = 0; });
    connect(&Conversation, &TConversation::Started, this, [this](std::uint64_t work) { StepWork = work; });
    connect(&Conversation, &TConversation::Ended, this, [this](const TWorkEnd& end) {
        if (end.Work != StepWork)
            return;
        Ended = end;
        if (Loop)
            Loop->quit();
    });
}

TLoadOutcome TK7Load::Run()
{
    Clock.start();
    Summary.File = Options.File;
    const TLoadOutcome outcome = Work();
    // A run that ended early leaves its channel: closing it is tidy, though
    // the server lets it go with the connection anyway.
    Link.CloseAndDisconnect();
    TakeFigures(outcome);
    return outcome;
}

void TK7Load::TakeFigures(TLoadOutcome outcome)
{
    Summary.Outcome = outcome;
    Summary.Bytes = Conversation.AcknowledgedBytes();
    Summary.Blocks = Conversation.AcknowledgedBlocks();
    Summary.DeviceTypeKnown = Conversation.DeviceType().has_value();
    Summary.DeviceType = Conversation.DeviceType().value_or(QString());
    Summary.Seconds = double(Clock.nsecsElapsed()) / 1e9;
    Summary.UploadSeconds = Conversation.UploadSeconds();
}

void TK7Load::Interrupt(int signalNumber)
{
    if (!Interrupted)
        Summary.Signal = signalNumber;
    Interrupted = true;
    // A second Ctrl+C while the first is being handled changes nothing. A
    // channel that cannot be closed any more goes with the connection. The
    // login or a server's start ends its wait now, not in seconds.
    if (Loop && !Ended) {
        Conversation.Cancel();
    } else {
        Link.AbandonWait();
    }
}

TLoadOutcome TK7Load::End(TLoadOutcome outcome, const QString& message)
{
    Summary.Message = message;
    return outcome;
}

std::optional<TLoadOutcome> TK7Load::ReadProgram(TByteArray* image)
{
    QString error;
    std::optional<TByteArray> read = ReadImageFile(Options.File, ProgramBaseAddress, &error);
    if (!read)
        return End(TLoadOutcome::FileRefused, CannotOpenProgramText() + QStringLiteral("\n(%1)").arg(error));
    for (const TProgramFault& fault : ProgramImageFaults(*read)) {
        if (!Options.Force)
            return End(TLoadOutcome::FileRefused, fault.Message);
        emit Note(fault.Message + QLatin1Char('\n') + ForcedText);
    }
    if (read->empty())
        return End(TLoadOutcome::FileRefused, QStringLiteral("Die Binärdatei ist leer: nichts zu laden."));
    *image = std::move(*read);
    return std::nullopt;
}

void TK7Load::SetUpLink()
{
    if (!Options.Server.isEmpty()) {
        QString unused;
        // Checked when the options were read.
        if (const std::optional<TServerAddress> address = ParseServerAddress(Options.Server, &unused))
            Link.SetAddress(*address);
    }
    Link.ConnectKind = Options.NoStart ? ckRunningInstance : ckRunningOrNew;
    Link.CallTimeoutMs = Options.TimeoutMs;
    Link.StartTimeoutMs = Options.TimeoutMs;
}

TLoadOutcome TK7Load::Upload(const TByteArray& image)
{
    return Step([&] { Conversation.StartUpload(image, ProgramMemoryType); });
}

TLoadOutcome TK7Load::LinkFailed(const std::exception& failure)
{
    // A connection given up for Ctrl+C failed on purpose.
    if (Interrupted)
        return End(TLoadOutcome::Interrupted, CancelledText());
    return End(TLoadOutcome::NoServer, ErrorReportText(QString::fromUtf8(failure.what())));
}

TLoadOutcome TK7Load::Work()
{
    TByteArray image;
    if (!Options.File.isEmpty())
        if (const std::optional<TLoadOutcome> refused = ReadProgram(&image))
            return *refused;

    SetUpLink();
    // A server that cannot be started or reached is told in the window's
    // words: for an upload as the window's open sequence says it, else as
    // its general error report does.
    try {
        if (!Options.Settings.isEmpty() || Options.ShowSettings) {
            Link.Connect();
            // What the server refuses is the caller's mistake, not the server's.
            try {
                if (!Options.Settings.isEmpty())
                    Link.Configure(Options.Settings.join(QLatin1Char(' ')));
            } catch (const std::exception& refused) {
                return End(TLoadOutcome::Usage, QString::fromUtf8(refused.what()));
            }
            // All of them, as the server keeps them now.
            const std::map<QString, QString> state = QbpStateValues(Link.LineState());
            QStringList settings;
            for (const TLineKey& key : QbpLineKeys())
                if (const auto found = state.find(QLatin1String(key.Key)); found != state.end())
                    settings << found->first + QLatin1Char('=') + found->second;
            const QString done
                = QStringLiteral("Das simulierte K7-Telefon ist eingestellt: %1").arg(settings.join(QLatin1Char(' ')));
            emit Note(done);
            if (image.empty() && !Options.Run && !Options.Reset && !Options.Off)
                return End(TLoadOutcome::Done, done);
        }
        if (Options.Off)
            return Step([this] { Conversation.PowerOff(); });
        if (Options.Reset)
            return Step([this] { Conversation.Reset(); });
        TLoadOutcome outcome = TLoadOutcome::Done;
        if (!image.empty())
            outcome = Upload(image);
        if (outcome == TLoadOutcome::Done && Options.Run)
            outcome = Step([this] { Conversation.Run(); });
        return outcome;
    } catch (const std::exception& failure) {
        return LinkFailed(failure);
    }
}

// Each piece of work ends with one Ended of the conversation: at once (a
// channel taken, the power-off sent) or when the telephone's answers are in.
// A server that says nothing for longer than the time-out of a call ends it.
TLoadOutcome TK7Load::Step(const std::function<void()>& start)
{
    Ended.reset();
    StepWork = 0;
    Attempts = 0;
    // Ctrl+C before the work began: it ends as cancelled work does.
    if (Interrupted)
        return End(TLoadOutcome::Interrupted, CancelledText());
    start();
    if (!Ended) {
        QEventLoop loop;
        QTimer overdue;
        overdue.setSingleShot(true);
        connect(&overdue, &QTimer::timeout, this, [this] {
            Conversation.Abandon(TWorkEnd::ServerGone,
                                 QStringLiteral("Der QBP-Server meldet nach %1 ms weder eine Antwort noch eine "
                                                "Zeitüberschreitung")
                                     .arg(Options.TimeoutMs));
        });
        // Every answer of the telephone gives the server its time again.
        const auto again = [&] { overdue.start(Options.TimeoutMs); };
        connect(&Conversation, &TConversation::UploadChanged, &overdue, again);
        connect(&Conversation, &TConversation::BlockAnswered, &overdue, again);
        again();
        Loop = &loop;
        // Ctrl+C that came during the start ends the work now.
        if (Interrupted)
            Conversation.Cancel();
        if (!Ended)
            loop.exec();
        Loop = nullptr;
    }
    switch (Ended->Kind) {
    case TWorkEnd::Done:
        return End(TLoadOutcome::Done, Ended->Text);
    case TWorkEnd::Refused:
        return End(TLoadOutcome::Refused, Ended->Text);
    case TWorkEnd::WrongDevice:
        return End(TLoadOutcome::WrongDevice, Ended->Text);
    case TWorkEnd::NoAnswer:
        return End(TLoadOutcome::NoAnswer, NoAnswerText + QLatin1Char('\n') + Ended->Text
                                               + (NoAnswerNote.isEmpty() ? QString() : QLatin1Char('\n') + NoAnswerNote));
    case TWorkEnd::Cancelled:
        return End(TLoadOutcome::Interrupted, Ended->Text);
    case TWorkEnd::ChannelTaken:
        return End(TLoadOutcome::ChannelTaken, Ended->Text);
    case TWorkEnd::ServerGone:
        break;
    }
    return End(TLoadOutcome::NoServer, Ended->Text);
}

// The options answer: a channel taken is not waited for; an identification or
// a block without answer is sent again as often as --retries allows (a start
// or a reset is not: the telephone may have acted on it without its answer
// arriving); a telephone that is no K7 is loaded only with --force.
TAnswer TK7Load::Answer(const TQuestion& question)
{
    switch (question.Kind) {
    case TQuestion::WrongDevice:
        if (Options.Force)
            emit Note(question.Text + QLatin1Char('\n') + ForcedText);
        return Options.Force ? TAnswer::Yes : TAnswer::No;
    case TQuestion::NoAnswer:
        break;
    default:
        return TAnswer::No;
    }
    NoAnswerText = question.Text;
    NoAnswerNote = question.Detail;
    if ((question.About != opIdentify && question.About != opUpload) || Attempts >= Options.Retries)
        return TAnswer::No;
    ++Attempts;
    ++Summary.Retries;
    const QString what = question.About == opIdentify
        ? QStringLiteral("Die Kennung")
        : QStringLiteral("Der Ladeblock %1").arg(Conversation.AcknowledgedBlocks() + 1);
    emit Note(QStringLiteral("%1 %2 wird erneut gesendet (%3 von %4).")
                  .arg(question.Text, what)
                  .arg(Attempts)
                  .arg(Options.Retries));
    return TAnswer::Yes;
}

void TK7Load::ShowUpload()
{
    if (Conversation.Transferring())
        emit Progress(Conversation.AcknowledgedBytes(), Conversation.ImageSize(), Conversation.UploadSeconds());
}
