#include "cli/K7Load.h"

#include "cli/ProgramFileCheck.h"
#include "rules/ProgramImage.h"
#include "rules/UploadBlock.h"

#include <QEventLoop>
#include <QTimer>
#include <stdexcept>

namespace {

const QString NoAnswerText = QStringLiteral("Keine Antwort des Gerätes!");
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
        {QStringLiteral("deviceType"), DeviceTypeKnown ? QJsonValue(DeviceType) : QJsonValue()},
        {QStringLiteral("outcome"), OutcomeName(Outcome)},
        {QStringLiteral("exitCode"), int(Outcome)},
        {QStringLiteral("message"), Message},
    };
}

TK7Load::TK7Load(TLoadOptions options, QObject* parent)
    : QObject(parent), Options(std::move(options))
{
    connect(&Link, &TQBP_AutoServ::OnReceive, this,
            [this](QObject*, const QVariant& block) { Answered(TAnswerKind::Reply, block.toByteArray()); });
    connect(&Link, &TQBP_AutoServ::OnTimeOut, this, [this] { Answered(TAnswerKind::TimeOut); });
    connect(&Link, &TQBP_AutoServ::OnConnectionLost, this,
            [this](QObject*, const QString& message) { Answered(TAnswerKind::Lost, {}, message); });
    connect(&Link, &TQBP_AutoServ::OnQuit, this,
            [this] { Answered(TAnswerKind::Lost, {}, QStringLiteral("Der QBP-Server wurde beendet")); });
}

TLoadOutcome TK7Load::Run()
{
    Clock.start();
    Summary.File = Options.File;
    const TLoadOutcome outcome = Work();
    // A run that ended early leaves its channel: closing it is tidy, though
    // the server lets it go with the connection anyway, so a failure here
    // changes nothing of the outcome.
    if (Link.Connected()) {
        try {
            Link.CloseChannel();
        } catch (const std::exception&) {
        }
        Link.Disconnect();
    }
    Summary.Outcome = outcome;
    Summary.Seconds = double(Clock.nsecsElapsed()) / 1e9;
    return outcome;
}

void TK7Load::Interrupt()
{
    Interrupted = true;
    Answered(TAnswerKind::Interrupted);
}

TLoadOutcome TK7Load::End(TLoadOutcome outcome, const QString& message)
{
    Summary.Message = message;
    return outcome;
}

TLoadOutcome TK7Load::Work()
{
    TByteArray image;
    if (!Options.File.isEmpty()) {
        QString error;
        std::optional<TByteArray> read = ReadProgramFile(Options.File, &error);
        if (!read)
            return End(TLoadOutcome::FileRefused, QStringLiteral("Konnte SK7-Programm nicht öffnen!\n(%1)").arg(error));
        for (const QString& fault : ProgramImageFaults(*read)) {
            if (!Options.Force)
                return End(TLoadOutcome::FileRefused, fault);
            emit Warning(fault + QLatin1Char('\n') + ForcedText);
        }
        if (read->empty())
            return End(TLoadOutcome::FileRefused, QStringLiteral("Die Binärdatei ist leer: nichts zu laden."));
        image = std::move(*read);
    }

    if (!Options.Server.isEmpty())
        Link.ServerName = Options.Server;
    Link.ConnectKind = Options.NoStart ? ckRunningInstance : ckRunningOrNew;
    Link.CallTimeoutMs = Options.TimeoutMs;
    Link.StartTimeoutMs = Options.TimeoutMs;
    try {
        Link.Connect();
        if (Link.OpenChannel(0) == 0)
            return End(TLoadOutcome::NoServer,
                       QStringLiteral("Der QBP-Kanal 0 konnte nicht geöffnet werden.\n"
                                      "(Warscheinlich hat noch ein anderes QBP-Programm eine Verbindung auf "
                                      "diesem Kanal.)"));
        TLoadOutcome outcome = TLoadOutcome::Done;
        if (Options.Off) {
            outcome = SwitchOff();
        } else if (Options.Reset) {
            outcome = ResetTelephone();
        } else {
            if (!image.empty())
                outcome = Upload(image);
            if (outcome == TLoadOutcome::Done && Options.Run)
                outcome = StartProgram();
        }
        if (outcome == TLoadOutcome::Done) {
            Link.CloseChannel();
            Link.Disconnect();
        }
        return outcome;
    } catch (const std::exception& failure) {
        return End(TLoadOutcome::NoServer, QString::fromUtf8(failure.what()));
    }
}

TLoadOutcome TK7Load::Upload(const TByteArray& image)
{
    TLoadOutcome outcome = Exchange([this] { Link.SendCommand(IdentifyCommand); }, Options.Retries,
                                    QStringLiteral("Die Kennung"));
    if (outcome != TLoadOutcome::Done)
        return outcome;
    Summary.DeviceTypeKnown = ReplyLength >= 5;
    if (Summary.DeviceTypeKnown)
        Summary.DeviceType = QString::fromLatin1(reinterpret_cast<const char*>(ReplyBuffer.data()) + 2, 3);
    if (!CarriesK7DeviceType(ReplyBuffer, ReplyLength)) {
        const QString text = QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!\n"
                                            "(Der Gerätetyp in der Seriennummer lautet nicht \"455\").");
        if (!Options.Force)
            return End(TLoadOutcome::WrongDevice, text);
        emit Warning(text + QLatin1Char('\n') + ForcedText);
    }

    emit Note(QStringLiteral("Übertrage SK7-Programm ins K7-Telefon..."));
    QElapsedTimer transfer;
    transfer.start();
    const qint64 total = qint64(image.size());
    const std::int32_t endAddress = ProgramBaseAddress + std::int32_t(total);
    emit Progress(0, total, 0);
    for (std::int32_t address = ProgramBaseAddress, count; (count = NextBlockDataLength(endAddress, address)) > 0;
         address += count) {
        const auto first = image.begin() + (address - ProgramBaseAddress);
        const QByteArray block = BuildUploadBlock(ProgramMemoryType, address, TByteArray(first, first + count));
        outcome = Exchange([&] { Link.SendBlock(block); }, Options.Retries,
                           QStringLiteral("Der Ladeblock %1").arg(Summary.Blocks + 1));
        if (outcome != TLoadOutcome::Done)
            return outcome;
        if (!IsAcknowledgement(ReplyBuffer, ReplyLength))
            return End(TLoadOutcome::Refused, QStringLiteral("Übertragung abgelehnt / gescheitert.\n"
                                                             "(Ladeblock %1 an Adresse 0x%2)")
                                                  .arg(Summary.Blocks + 1)
                                                  .arg(QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        Summary.Bytes += count;
        ++Summary.Blocks;
        emit Progress(Summary.Bytes, total, double(transfer.nsecsElapsed()) / 1e9);
    }
    Summary.Message = QStringLiteral("SK7-Programm ins K7-Telefon geladen.");
    emit Note(Summary.Message);
    return TLoadOutcome::Done;
}

// The start and the reset are not sent again after a time-out, as the loader
// does not: the telephone may have acted on them without its answer arriving.
TLoadOutcome TK7Load::StartProgram()
{
    return Request(QStringLiteral("Starte Programm im K7..."), [this] { Link.SendBlock(RunBlock); },
                   QStringLiteral("Programm wurde gestartet."), QStringLiteral("Programmstart verweigert (NAK)."));
}

TLoadOutcome TK7Load::ResetTelephone()
{
    return Request(QStringLiteral("K7 Neustart..."), [this] { Link.SendCommand(ResetCommand); },
                   QStringLiteral("K7 hat Reset bestätigt."), QStringLiteral("K7 hat Reset verweigert (NAK)."));
}

TLoadOutcome TK7Load::Request(const QString& announce, const std::function<void()>& send, const QString& accepted,
                              const QString& refused)
{
    emit Note(announce);
    const TLoadOutcome outcome = Exchange(send, 0, QString());
    if (outcome != TLoadOutcome::Done)
        return outcome;
    if (!IsAcknowledgement(ReplyBuffer, ReplyLength))
        return End(TLoadOutcome::Refused, refused);
    Summary.Message = accepted;
    emit Note(Summary.Message);
    return TLoadOutcome::Done;
}

// Power off has no answer to wait for.
TLoadOutcome TK7Load::SwitchOff()
{
    Summary.Message = QStringLiteral("K7 wird abgeschaltet...");
    emit Note(Summary.Message);
    Link.SendCommand(PowerOffCommand);
    return TLoadOutcome::Done;
}

TLoadOutcome TK7Load::Exchange(const std::function<void()>& send, int retries, const QString& what)
{
    for (int attempt = 0;; ++attempt) {
        send();
        switch (Await()) {
        case TAnswerKind::Reply:
            return TLoadOutcome::Done;
        case TAnswerKind::TimeOut:
            if (attempt < retries) {
                ++Summary.Retries;
                emit Warning(QStringLiteral("%1 %2 wird erneut gesendet (%3 von %4).")
                                 .arg(NoAnswerText, what).arg(attempt + 1).arg(retries));
                continue;
            }
            return End(TLoadOutcome::NoAnswer, NoAnswerText);
        case TAnswerKind::Overdue:
            return End(TLoadOutcome::NoServer,
                       QStringLiteral("Der QBP-Server meldet nach %1 ms weder eine Antwort noch eine "
                                      "Zeitüberschreitung")
                           .arg(Options.TimeoutMs));
        case TAnswerKind::Lost:
            return End(TLoadOutcome::NoServer, AnswerMessage);
        case TAnswerKind::Interrupted:
        case TAnswerKind::None:
            break;
        }
        return End(TLoadOutcome::Interrupted, QStringLiteral("Aktion abgebrochen."));
    }
}

// One request is outstanding at a time, and the server answers each with
// exactly one OnReceive or OnTimeOut: the next of them is its answer.
TK7Load::TAnswerKind TK7Load::Await()
{
    if (Interrupted)
        return TAnswerKind::Interrupted;
    Answer = TAnswerKind::None;
    QEventLoop loop;
    QTimer overdue;
    overdue.setSingleShot(true);
    connect(&overdue, &QTimer::timeout, this, [this] { Answered(TAnswerKind::Overdue); });
    overdue.start(Options.TimeoutMs);
    Awaiting = true;
    Loop = &loop;
    loop.exec();
    Loop = nullptr;
    Awaiting = false;
    return Answer;
}

void TK7Load::Answered(TAnswerKind kind, const QByteArray& reply, const QString& message)
{
    if (!Awaiting || Answer != TAnswerKind::None)
        return;
    Answer = kind;
    AnswerMessage = message;
    if (kind == TAnswerKind::Reply)
        ReplyLength = StoreReply(ReplyBuffer, reply);
    Loop->quit();
}
