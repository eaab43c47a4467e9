#include "device/Conversation.h"

#include "rules/ErrorText.h"
#include "rules/NumberFormat.h"
#include "rules/ProgramImage.h"
#include "rules/RadioBlocks.h"
#include "rules/UploadBlock.h"

#include <QLocale>
#include <algorithm>
#include <exception>
#include <type_traits>

namespace {

// The server names the holder when it is another user's program.
QString ChannelTakenText(const TDeviceLink& link, std::uint8_t channel)
{
    if (!link.ChannelRefusal().isEmpty())
        return link.ChannelRefusal();
    // Verbatim, "Warscheinlich" included: users and their scripts know this text.
    return QStringLiteral("Der QBP-Kanal %1 konnte nicht geöffnet werden.\n"
                          "(Warscheinlich hat noch ein anderes QBP-Programm eine Verbindung auf diesem Kanal.)")
        .arg(channel);
}

} // namespace

QString CancelledText()
{
    return QStringLiteral("Aktion abgebrochen.");
}

QString ServerEndedText()
{
    return QStringLiteral("Der QBP-Server wurde beendet.");
}

TConversation::TConversation(TDeviceLink* link, QObject* parent)
    : QObject(parent), QBP(link)
{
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
    return CurrentPhase == TPhase::Identifying || CurrentPhase == TPhase::Transferring
        || CurrentPhase == TPhase::Requesting || !Superseded.empty();
}

double TConversation::UploadSeconds() const
{
    return double(TransferNs + (TransferClock.isValid() ? TransferClock.nsecsElapsed() : 0)) / 1e9;
}

QString TConversation::UploadFigures() const
{
    const QString separator = QLocale().decimalPoint();
    return Acknowledged == ImageSize() ? FormatTransferFigures(Acknowledged, -1, UploadSeconds(), separator)
                                       : FormatTransferFigures(Acknowledged, ImageSize(), UploadSeconds(), separator);
}

// The upload's time runs while its blocks go, not while a question waits
// for the user.
void TConversation::SetPhase(TPhase phase)
{
    if (CurrentPhase == TPhase::Transferring && phase != TPhase::Transferring && TransferClock.isValid()) {
        TransferNs += TransferClock.nsecsElapsed();
        TransferClock.invalidate();
    }
    if (phase == TPhase::Transferring && CurrentPhase != TPhase::Transferring)
        TransferClock.start();
    CurrentPhase = phase;
}

TConversation::TWork TConversation::Begin(TWorkKind kind)
{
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
    const TWork work{++LastWork, kind};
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

template <class F>
auto TConversation::Step(bool say, F&& step)
{
    const std::uint64_t work = CurrentWork();
    const std::uint64_t connection = QBP->ConnectionNumber();
    try {
        return step();
    } catch (const std::exception& error) {
        // The server ended as it said it would, while the call was on its
        // way: that ends the work, and is no error of the request.
        if (connection != 0 && !QBP->Connected() && QBP->QuitAnnounced()) {
            Quit();
            if constexpr (std::is_void_v<decltype(step())>)
                return;
            else
                return decltype(step())();
        }
        const QString text = ErrorReportText(QString::fromUtf8(error.what()));
        if (!QBP->Connected())
            EndAll(TWorkEnd::ServerGone, text, say);
        else if (work != 0 && IsCurrent(work))
            EndCurrent(TWorkEnd::ServerGone, text, say);
        throw;
    }
}

// Asked about the current work, in a phase of its own: what arrives
// meanwhile finds no work of it awaiting an answer. The phase comes back
// unless the work ended while the question was open.
bool TConversation::AskUser(TQuestion::TKind kind, const QString& text, TOperationState about, std::uint8_t channel)
{
    const std::uint64_t work = Current->Id;
    const TPhase before = CurrentPhase;
    SetPhase(TPhase::Asking);
    const bool answer = Ask && Ask(TQuestion{kind, text, about, channel});
    if (IsCurrent(work) && CurrentPhase == TPhase::Asking)
        SetPhase(before);
    return answer;
}

// Channel 0's and channel 3's opening alike: while another QBP program holds
// the channel the user may try again. False when not opened, or when the
// work ended meanwhile.
bool TConversation::OpenChannel(std::uint8_t channel)
{
    const std::uint64_t work = Current->Id;
    while (true) {
        QBP->Connect();
        if (QBP->OpenChannel(channel) != 0)
            return true;
        // Verbatim, "nich" included.
        emit Status(QStringLiteral("Verbindung konnte nich hergestellt werden!"));
        const bool retry = AskUser(TQuestion::ChannelTaken, ChannelTakenText(*QBP, channel), OperationState(), channel);
        if (!retry || !IsCurrent(work))
            return false;
    }
}

// Opens the channel of a new piece of work; when it stays taken, the work
// ends having sent nothing.
bool TConversation::OpenWorkChannel(std::uint8_t channel)
{
    const std::uint64_t work = Current->Id;
    if (OpenChannel(channel))
        return true;
    if (IsCurrent(work))
        EndCurrent(TWorkEnd::ChannelTaken, ChannelTakenText(*QBP, channel));
    return false;
}

void TConversation::SendRequest(TRequest request)
{
    if (request.Command)
        QBP->SendCommand(std::uint8_t(request.Bytes.at(0)));
    else
        QBP->SendBlock(request.Bytes);
    request.Connection = QBP->ConnectionNumber();
    Outstanding.push_back(std::move(request));
}

void TConversation::SendCommandRequest(TOperationState judged, std::uint8_t channel, std::uint8_t command)
{
    SendRequest({judged, channel, true, QByteArray(1, char(command)), Current->Id, 0});
}

void TConversation::SendBlockRequest(TOperationState judged, std::uint8_t channel, const QByteArray& block)
{
    SendRequest({judged, channel, false, block, Current->Id, 0});
}

// The server answers every request once and in order, so an answer belongs
// to the oldest request outstanding. Requests sent to a server that has gone
// since get no answer and are let go.
std::optional<TConversation::TRequest> TConversation::TakeAnswered()
{
    ForgetRequestsOfGoneServers();
    if (Outstanding.empty())
        return std::nullopt;
    TRequest request = std::move(Outstanding.front());
    Outstanding.pop_front();
    return request;
}

void TConversation::ForgetRequestsOfGoneServers()
{
    const std::uint64_t connection = QBP->ConnectionNumber();
    std::erase_if(Outstanding, [connection](const TRequest& request) { return request.Connection != connection; });
}

// The one end of every piece of work: told once, by Ended. The current
// work's end also goes to the status line (with how far an upload came);
// the channel is closed once no work awaits anything more.
void TConversation::End(std::uint64_t id, TWorkEnd::TKind kind, QString text, bool say)
{
    TWork work;
    const bool current = IsCurrent(id);
    if (current) {
        work = *Current;
        const bool asked = CurrentPhase == TPhase::Asking;
        SetPhase(TPhase::Idle);
        Current.reset();
        if (work.Kind == TWorkKind::Upload && BlocksSent > 0) {
            Held = kind == TWorkEnd::Done ? TProgramHeld::Whole : TProgramHeld::Part;
            if (!text.isEmpty())
                text += QLatin1Char(' ') + UploadFigures();
        }
        if (asked)
            emit QuestionWithdrawn();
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
    // A channel that cannot be closed does not keep the end from being told;
    // its error goes to the caller afterwards. A gone server has no channel
    // to close, and a call would start a new one.
    std::exception_ptr failure;
    if (!Current && Superseded.empty() && kind != TWorkEnd::ServerGone && kind != TWorkEnd::ChannelTaken
        && QBP->Connected()) {
        try {
            QBP->CloseChannel();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (work.Kind == TWorkKind::Upload && current)
        emit UploadChanged();
    emit Ended({kind, text, work.Kind == TWorkKind::Upload, work.Id, work.Kind});
    if (failure)
        std::rethrow_exception(failure);
}

void TConversation::TakeLinkEvents()
{
    const auto guarded = [this](auto handler) {
        try {
            handler();
        } catch (const std::exception& error) {
            Abandon(TWorkEnd::ServerGone, QString::fromUtf8(error.what()));
        }
    };
    connect(QBP, &TDeviceLink::OnReceive, this,
            [this, guarded](QObject*, const QVariant& block) { guarded([&] { Receive(block); }); });
    connect(QBP, &TDeviceLink::OnTimeOut, this, [this, guarded] { guarded([this] { TimeOut(); }); });
    connect(QBP, &TDeviceLink::OnQuit, this, [this, guarded] { guarded([this] { Quit(); }); });
    connect(QBP, &TDeviceLink::OnConnectionLost, this,
            [this](QObject*, const QString& message) { Abandon(TWorkEnd::ServerGone, message); });
}

void TConversation::StartUpload(const TByteArray& image, std::uint8_t memoryType)
{
    EndUpload();
    if (image.empty())
        return;
    const TWork work = Begin(TWorkKind::Upload);
    Image = image;
    MemoryType = memoryType;
    BlocksSent = 0;
    Acknowledged = 0;
    Blocks = 0;
    TransferNs = 0;
    TransferClock.invalidate();
    emit UploadChanged();
    Step(false, [&] {
        if (!OpenWorkChannel(LoaderChannel) || !IsCurrent(work.Id))
            return;
        SendCommandRequest(opIdentify, LoaderChannel, IdentifyCommand);
        SetPhase(TPhase::Identifying);
    });
}

void TConversation::CheckIdentification(std::uint64_t work)
{
    Identified = ReplyBytes >= 5 ? std::optional(QString::fromLatin1(reinterpret_cast<const char*>(Reply.data()) + 2, 3))
                                 : std::nullopt;
    if (!CarriesK7DeviceType(Reply, ReplyBytes)) {
        const QString text = QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!\n"
                                            "(Der Gerätetyp in der Seriennummer lautet nicht \"455\").");
        const bool goOn = AskUser(TQuestion::WrongDevice, text, opIdentify, LoaderChannel);
        if (!IsCurrent(work))
            return;
        if (!goOn) {
            EndCurrent(TWorkEnd::WrongDevice, text);
            return;
        }
    }
    emit Status(QStringLiteral("Übertrage SK7-Programm ins K7-Telefon..."));
    NextAddress = ProgramBaseAddress;
    SetPhase(TPhase::Transferring);
    SendNextBlock();
    emit UploadChanged();
}

std::int32_t TConversation::SendNextBlock()
{
    const std::int32_t endAddress = ProgramBaseAddress + std::int32_t(Image.size());
    const std::int32_t count = NextBlockDataLength(endAddress, NextAddress);
    if (count <= 0)
        return 0;
    // The bytes from the address on, as far as the image has them.
    const qint64 offset = std::clamp<qint64>(qint64(NextAddress) - ProgramBaseAddress, 0, ImageSize());
    const qint64 length = std::min<qint64>(count, ImageSize() - offset);
    const auto first = Image.begin() + offset;
    SendBlockRequest(opUpload, LoaderChannel, BuildUploadBlock(MemoryType, NextAddress, TByteArray(first, first + length)));
    NextAddress += count;
    ++BlocksSent;
    return count;
}

void TConversation::AcknowledgeBlock(std::uint64_t work)
{
    emit BlockAnswered();
    if (!IsCurrent(work))
        return;
    if (!IsAcknowledgement(Reply, ReplyBytes)) {
        EndCurrent(TWorkEnd::Refused, QStringLiteral("Übertragung abgelehnt / gescheitert."));
        return;
    }
    // Everything sent so far is taken.
    Acknowledged = std::clamp<qint64>(qint64(NextAddress) - ProgramBaseAddress, 0, ImageSize());
    ++Blocks;
    emit UploadChanged();
    // Who follows the progress may have ended the upload.
    if (!IsCurrent(work))
        return;
    if (SendNextBlock() == 0)
        EndCurrent(TWorkEnd::Done, QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
}

void TConversation::EndUpload()
{
    if (UploadUnderWay())
        EndCurrent(TWorkEnd::Cancelled, CancelledText());
}

void TConversation::Cancel()
{
    if (Current)
        EndCurrent(TWorkEnd::Cancelled, CancelledText());
    while (!Superseded.empty())
        End(Superseded.front().Id, TWorkEnd::Cancelled, QString());
}

void TConversation::Abandon(TWorkEnd::TKind kind, const QString& text)
{
    // A sentence of its own, before the figures that may follow it.
    EndAll(kind, ErrorReportText(text), true);
}

void TConversation::EndAll(TWorkEnd::TKind kind, const QString& text, bool say)
{
    ForgetRequestsOfGoneServers();
    if (Current)
        EndCurrent(kind, text, say);
    while (!Superseded.empty())
        End(Superseded.front().Id, kind, text);
}

void TConversation::Quit()
{
    Abandon(TWorkEnd::ServerGone, ServerEndedText());
}

bool TConversation::EndIfLinkGone(const QString& cause)
{
    if (QBP->Connected() || (!Current && Superseded.empty()))
        return false;
    Abandon(TWorkEnd::ServerGone, cause);
    return true;
}

void TConversation::Run()
{
    const TWork work = Begin(TWorkKind::Run);
    emit Status(QStringLiteral("Starte Programm im K7..."));
    Step(false, [&] {
        if (!OpenWorkChannel(LoaderChannel) || !IsCurrent(work.Id))
            return;
        SendBlockRequest(opRun, LoaderChannel, RunBlock);
        SetPhase(TPhase::Requesting);
        QBP->CloseChannel();
    });
}

void TConversation::Reset()
{
    const TWork work = Begin(TWorkKind::Reset);
    emit Status(QStringLiteral("K7 Neustart..."));
    Step(false, [&] {
        if (!OpenWorkChannel(LoaderChannel) || !IsCurrent(work.Id))
            return;
        SendCommandRequest(opReset, LoaderChannel, ResetCommand);
        SetPhase(TPhase::Requesting);
    });
}

// Nothing is awaited of a power-off: it ends once sent, and a request whose
// answer was awaited before it is awaited again as it was.
void TConversation::PowerOff()
{
    const TWork work = Begin(TWorkKind::PowerOff);
    const QString text = QStringLiteral("K7 wird abgeschaltet...");
    emit Status(text);
    Step(false, [&] {
        if (!OpenWorkChannel(LoaderChannel) || !IsCurrent(work.Id))
            return;
        QBP->SendCommand(PowerOffCommand);
        // The channel is let go at once, also while an earlier request awaits its answer.
        if (!Superseded.empty())
            QBP->CloseChannel();
        EndCurrent(TWorkEnd::Done, text, false);
    });
    if (!Current && !Superseded.empty()) {
        Current = Superseded.back();
        Superseded.pop_back();
        SetPhase(TPhase::Requesting);
    }
}

bool TConversation::OpenRadioChannel()
{
    const TWork work = Begin(TWorkKind::Radio);
    return Step(false, [&] {
        if (!OpenWorkChannel(RadioChannel) || !IsCurrent(work.Id))
            return false;
        SetPhase(TPhase::Requesting);
        return true;
    });
}

void TConversation::SendRadioBlock(const QByteArray& block)
{
    if (!Current || Current->Kind != TWorkKind::Radio || CurrentPhase != TPhase::Requesting)
        return;
    Step(false, [&] { SendBlockRequest(opRadio, RadioChannel, block); });
}

void TConversation::SendRadioCommand(std::uint8_t command)
{
    if (!Current || Current->Kind != TWorkKind::Radio || CurrentPhase != TPhase::Requesting)
        return;
    Step(false, [&] { SendCommandRequest(opRadio, RadioChannel, command); });
}

void TConversation::Receive(const QVariant& block)
{
    // Replies travel as byte strings; anything else is no reply.
    if (block.typeId() != QMetaType::QByteArray)
        return;
    ReplyBytes = StoreReply(Reply, block.toByteArray());
    // Without a request awaiting it, or for work that has ended, the reply is only stored.
    const std::optional<TRequest> answered = TakeAnswered();
    if (!answered)
        return;
    if (IsSuperseded(answered->Work)) {
        Answer(answered->Work, answered->Judged);
        return;
    }
    if (!IsCurrent(answered->Work) || CurrentPhase == TPhase::Asking)
        return;
    Step(true, [&] {
        switch (answered->Judged) {
        case opIdentify: CheckIdentification(answered->Work); break;
        case opUpload: AcknowledgeBlock(answered->Work); break;
        default: Answer(answered->Work, answered->Judged); break;
        }
    });
}

// The end of a start, reset or radio request: its answer, then the channel closed.
void TConversation::Answer(std::uint64_t work, TOperationState judged)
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

void TConversation::TimeOut()
{
    const std::optional<TRequest> answered = TakeAnswered();
    if (!answered)
        return;
    // Work that a newer request took the place of asks nothing.
    if (IsSuperseded(answered->Work)) {
        End(answered->Work, TWorkEnd::NoAnswer, QStringLiteral("Keine Antwort des Gerätes!"));
        return;
    }
    const std::uint64_t work = answered->Work;
    if (!IsCurrent(work) || CurrentPhase == TPhase::Asking)
        return;
    const bool retry = AskUser(TQuestion::NoAnswer, QStringLiteral("Keine Antwort des Gerätes!"), answered->Judged,
                               answered->Channel);
    if (!IsCurrent(work))
        return;
    if (!retry) {
        EndCurrent(TWorkEnd::NoAnswer, CancelledText());
        return;
    }
    // The server sends nothing after its time-out: only the request sent
    // again, on its own channel, gets an answer. When that channel stays
    // taken, the status line keeps saying so.
    Step(true, [&] {
        if (!OpenChannel(answered->Channel)) {
            if (IsCurrent(work))
                EndCurrent(TWorkEnd::NoAnswer, QString());
            return;
        }
        if (IsCurrent(work))
            SendRequest(*answered);
    });
}
