#include "device/Conversation.h"

#include "rules/NumberFormat.h"
#include "rules/ProgramImage.h"
#include "rules/RadioBlocks.h"
#include "rules/UploadBlock.h"

#include <QLocale>
#include <algorithm>
#include <exception>

namespace {

// Said when work is given up or cancelled.
const QString CancelledText = QStringLiteral("Aktion abgebrochen.");

bool IsUploadState(TOperationState state)
{
    return state == opIdentify || state == opUpload;
}

} // namespace

TConversation::TConversation(TDeviceLink* link, QObject* parent)
    : QObject(parent), QBP(link)
{
}

bool TConversation::AskUser(TQuestion::TKind kind, const QString& text, TOperationState about, std::uint8_t channel)
{
    return Ask && Ask(TQuestion{kind, text, about, channel});
}

// Channel 0's and channel 3's opening alike: while another QBP program holds
// the channel the user may try again. retryState, when given, becomes
// OperationState on each Retry.
bool TConversation::OpenChannel(std::uint8_t channel, std::optional<TOperationState> retryState)
{
    while (true) {
        QBP->Connect();
        if (QBP->OpenChannel(channel) != 0)
            return true;
        // Verbatim, "nich" and "Warscheinlich" included: users and their scripts know these texts.
        emit Status(QStringLiteral("Verbindung konnte nich hergestellt werden!"));
        const QString text = QStringLiteral("Der QBP-Kanal %1 konnte nicht geöffnet werden.\n"
                                            "(Warscheinlich hat noch ein anderes QBP-Programm eine Verbindung auf "
                                            "diesem Kanal.)")
                                 .arg(channel);
        if (!AskUser(TQuestion::ChannelTaken, text, OperationState, channel)) {
            emit Ended({TWorkEnd::ChannelTaken, text, false});
            return false;
        }
        if (retryState)
            OperationState = *retryState;
    }
}

bool TConversation::OpenLoaderChannel()
{
    return OpenChannel(LoaderChannel, std::nullopt);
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
    SendRequest({judged, channel, true, QByteArray(1, char(command))});
}

void TConversation::SendBlockRequest(TOperationState judged, std::uint8_t channel, const QByteArray& block)
{
    SendRequest({judged, channel, false, block});
}

// The server answers every request once and in order, so an answer belongs
// to the oldest request outstanding. Requests sent to a server that has gone
// since get no answer and are let go. Without one, the answer is taken as
// OperationState says.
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

// The answers still due are only stored when they come: the upload's, or all.
void TConversation::DropAnswers(bool uploadOnly)
{
    for (TRequest& request : Outstanding)
        request.Dropped = request.Dropped || !uploadOnly || IsUploadState(request.Judged);
}

bool TConversation::Awaiting() const
{
    return std::any_of(Outstanding.begin(), Outstanding.end(), [](const TRequest& request) { return !request.Dropped; });
}

double TConversation::UploadSeconds() const
{
    return double(UploadClock.nsecsElapsed()) / 1e9;
}

QString TConversation::UploadFigures() const
{
    const QString separator = QLocale().decimalPoint();
    return Acknowledged == ImageSize() ? FormatTransferFigures(Acknowledged, -1, UploadSeconds(), separator)
                                       : FormatTransferFigures(Acknowledged, ImageSize(), UploadSeconds(), separator);
}

// The one end of every piece of work that was sent: an upload's answers
// still due are dropped, the status line says how it ended (and how far an
// upload came), and the channel is closed unless a later request still
// awaits its answer there.
void TConversation::Finish(TWorkEnd::TKind kind, QString text)
{
    const bool upload = Uploading;
    if (upload) {
        DropAnswers(true);
        if (Sending) {
            Held = kind == TWorkEnd::Done ? TProgramHeld::Whole : TProgramHeld::Part;
            if (!text.isEmpty())
                text += QLatin1Char(' ') + UploadFigures();
        }
        Uploading = false;
        Sending = false;
    }
    // The status first: a failing call below must not hide how the work ended.
    // A telephone that is no K7 leaves the status line as it was.
    if (!text.isEmpty() && kind != TWorkEnd::WrongDevice)
        emit Status(text);
    // A channel that cannot be closed does not keep the end from being
    // told; its error goes to the caller afterwards.
    std::exception_ptr failure;
    const auto later = std::find_if(Outstanding.rbegin(), Outstanding.rend(),
                                    [](const TRequest& request) { return !request.Dropped; });
    if (later != Outstanding.rend()) {
        OperationState = later->Judged;
    } else {
        OperationState = opIdle;
        // A gone server has no channel to close, and a call would start a
        // new one. After a telephone that is no K7 the channel stays open:
        // the next request opens it again.
        if (kind != TWorkEnd::ServerGone && kind != TWorkEnd::WrongDevice && QBP->Connected()) {
            try {
                QBP->CloseChannel();
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (upload)
        emit UploadChanged();
    emit Ended({kind, text, upload});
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
    if (!OpenLoaderChannel())
        return;
    SendCommandRequest(opIdentify, LoaderChannel, IdentifyCommand);
    OperationState = opIdentify;
    Image = image;
    MemoryType = memoryType;
    Uploading = true;
    Acknowledged = 0;
    Blocks = 0;
    UploadClock.start();
    emit UploadChanged();
}

void TConversation::CheckIdentification()
{
    Identified = ReplyLength >= 5 ? std::optional(QString::fromLatin1(reinterpret_cast<const char*>(ReplyBuffer.data()) + 2, 3))
                                  : std::nullopt;
    if (!CarriesK7DeviceType(ReplyBuffer, ReplyLength)) {
        const QString text = QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!\n"
                                            "(Der Gerätetyp in der Seriennummer lautet nicht \"455\").");
        if (!AskUser(TQuestion::WrongDevice, text, opIdentify)) {
            Finish(TWorkEnd::WrongDevice, text);
            return;
        }
        // Ended while the question was open (the server went): nothing to send.
        if (!Uploading)
            return;
    }
    emit Status(QStringLiteral("Übertrage SK7-Programm ins K7-Telefon..."));
    UploadAddress = ProgramBaseAddress;
    Sending = true;
    SendNextBlock();
    OperationState = opUpload;
    emit UploadChanged();
}

std::int32_t TConversation::SendNextBlock()
{
    const std::int32_t endAddress = ProgramBaseAddress + std::int32_t(Image.size());
    const std::int32_t count = NextBlockDataLength(endAddress, UploadAddress);
    if (count <= 0)
        return 0;
    // The bytes from UploadAddress on, as far as the image has them.
    const qint64 offset = std::clamp<qint64>(qint64(UploadAddress) - ProgramBaseAddress, 0, ImageSize());
    const qint64 length = std::min<qint64>(count, ImageSize() - offset);
    const auto first = Image.begin() + offset;
    SendBlockRequest(opUpload, LoaderChannel,
                     BuildUploadBlock(MemoryType, UploadAddress, TByteArray(first, first + length)));
    UploadAddress += count;
    return count;
}

void TConversation::AcknowledgeBlock()
{
    emit BlockAnswered();
    if (!IsAcknowledgement(ReplyBuffer, ReplyLength)) {
        Finish(TWorkEnd::Refused, QStringLiteral("Übertragung abgelehnt / gescheitert."));
        return;
    }
    // Everything sent so far is taken.
    Acknowledged = std::clamp<qint64>(qint64(UploadAddress) - ProgramBaseAddress, 0, ImageSize());
    ++Blocks;
    emit UploadChanged();
    // Who follows the progress may have ended the upload.
    if (!Uploading)
        return;
    if (SendNextBlock() == 0)
        Finish(TWorkEnd::Done, QStringLiteral("SK7-Programm ins K7-Telefon geladen."));
}

void TConversation::EndUpload()
{
    if (Uploading)
        Finish(TWorkEnd::Cancelled, CancelledText);
}

void TConversation::Cancel()
{
    ++Abandoned;
    DropAnswers(false);
    Finish(TWorkEnd::Cancelled, CancelledText);
}

void TConversation::Abandon(TWorkEnd::TKind kind, const QString& text)
{
    ++Abandoned;
    ForgetRequestsOfGoneServers();
    DropAnswers(false);
    // A sentence of its own, before the figures that may follow it.
    Finish(kind, text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.'));
}

void TConversation::Quit()
{
    Abandon(TWorkEnd::ServerGone, QStringLiteral("Der QBP-Server wurde beendet."));
}

bool TConversation::EndIfLinkGone(const QString& cause)
{
    if (QBP->Connected() || (Outstanding.empty() && OperationState == opIdle && !Uploading))
        return false;
    Abandon(TWorkEnd::ServerGone, cause);
    return true;
}

void TConversation::Run()
{
    EndUpload();
    emit Status(QStringLiteral("Starte Programm im K7..."));
    if (!OpenLoaderChannel())
        return;
    SendBlockRequest(opRun, LoaderChannel, RunBlock);
    OperationState = opRun;
    QBP->CloseChannel();
}

void TConversation::Reset()
{
    EndUpload();
    emit Status(QStringLiteral("K7 Neustart..."));
    if (!OpenLoaderChannel())
        return;
    SendCommandRequest(opReset, LoaderChannel, ResetCommand);
    OperationState = opReset;
}

// The telephone does not answer a power-off: nothing is awaited, and
// OperationState stays as it was.
void TConversation::PowerOff()
{
    EndUpload();
    const QString text = QStringLiteral("K7 wird abgeschaltet...");
    emit Status(text);
    if (!OpenLoaderChannel())
        return;
    QBP->SendCommand(PowerOffCommand);
    QBP->CloseChannel();
    emit Ended({TWorkEnd::Done, text, false});
}

bool TConversation::OpenRadioChannel()
{
    EndUpload();
    if (!OpenChannel(RadioChannel, opRadio))
        return false;
    OperationState = opRadio;
    return true;
}

void TConversation::SendRadioBlock(const QByteArray& block)
{
    SendBlockRequest(opRadio, RadioChannel, block);
}

void TConversation::SendRadioCommand(std::uint8_t command)
{
    SendCommandRequest(opRadio, RadioChannel, command);
}

void TConversation::Receive(const QVariant& block)
{
    // Replies travel as byte strings; anything else is no reply.
    if (block.typeId() != QMetaType::QByteArray)
        return;
    ReplyLength = StoreReply(ReplyBuffer, block.toByteArray());
    const std::optional<TRequest> answered = TakeAnswered();
    if (answered && answered->Dropped)
        return;
    switch (answered ? answered->Judged : OperationState) {
    case opIdentify:
        CheckIdentification();
        break;
    case opUpload:
        AcknowledgeBlock();
        break;
    case opRun:
        Answer(QStringLiteral("Programm wurde gestartet."), QStringLiteral("Programmstart verweigert (NAK)."));
        break;
    case opReset:
        Answer(QStringLiteral("K7 hat Reset bestätigt."), QStringLiteral("K7 hat Reset verweigert (NAK)."));
        break;
    case opRadio:
        Answer(QStringLiteral("K7 hat bestätigt."), QStringLiteral("K7 hat verweigert (NAK)."));
        break;
    default:
        break;
    }
}

// The end of a start, reset or radio request: its answer, then the channel closed.
void TConversation::Answer(const QString& accepted, const QString& refused)
{
    if (IsAcknowledgement(ReplyBuffer, ReplyLength))
        Finish(TWorkEnd::Done, accepted);
    else
        Finish(TWorkEnd::Refused, refused);
}

void TConversation::TimeOut()
{
    const std::optional<TRequest> answered = TakeAnswered();
    if (answered && answered->Dropped)
        return;
    // Idle while the question is open: an answer that arrives meanwhile
    // belongs to another request, or is only stored.
    const TOperationState waiting = answered ? answered->Judged : OperationState;
    OperationState = opIdle;
    const std::uint64_t abandoned = Abandoned;
    const bool retry = AskUser(TQuestion::NoAnswer, QStringLiteral("Keine Antwort des Gerätes!"), waiting,
                               answered ? answered->Channel : LoaderChannel);
    if (retry) {
        // Work ended while the question was open (its server went, or the
        // user cancelled it) is not taken up again.
        if (Abandoned != abandoned)
            return;
        OperationState = waiting;
        // The server sends nothing after its time-out: only the request sent
        // again, on its own channel, gets an answer.
        if (!answered)
            return;
        if (OpenChannel(answered->Channel, std::nullopt)) {
            SendRequest(*answered);
            return;
        }
    }
    // Given up, or not sent again because its channel stayed taken: then the
    // status line keeps saying so.
    Finish(TWorkEnd::NoAnswer, retry ? QString() : CancelledText);
}
