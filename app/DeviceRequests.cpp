// Requests to the telephone on channel 0 behind the tool bar, the requests
// outstanding on the link, and the handlers of the link's events.

#include "app/K7MemLoad.h"

#include "rules/DeviceReply.h"
#include "ui/MessageBoxes.h"

#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>

namespace {

bool IsUploadState(std::uint8_t state)
{
    return state == TK7MemLoaderFm::opIdentify || state == TK7MemLoaderFm::opUpload;
}

} // namespace

// Channel 0's and channel 3's opening alike: while another QBP program holds
// the channel the user may try again. retryState, when given, becomes
// OperationState on each Retry.
bool TK7MemLoaderFm::OpenQbpChannel(std::uint8_t channel, std::optional<TOperationState> retryState)
{
    while (true) {
        QBP->Connect();
        if (QBP->OpenChannel(channel) != 0)
            return true;
        // Verbatim, "nich" included: users and their scripts know this text.
        SetStatus(QStringLiteral("Verbindung konnte nich hergestellt werden!"));
        if (ShowMessage(this, TMsgKind::Information,
                        QStringLiteral("Der QBP-Kanal %1 konnte nicht geöffnet werden.\n"
                                       "(Warscheinlich hat noch ein anderes QBP-Programm eine Verbindung auf "
                                       "diesem Kanal.)")
                            .arg(channel),
                        {TMsgButton::Abort, TMsgButton::Retry})
            != TMsgButton::Retry)
            return false;
        if (retryState)
            OperationState = *retryState;
    }
}

bool TK7MemLoaderFm::OpenLoaderChannel()
{
    return OpenQbpChannel(LoaderChannel, std::nullopt);
}

void TK7MemLoaderFm::SendRequest(TRequest request)
{
    if (request.Command)
        QBP->SendCommand(std::uint8_t(request.Bytes.at(0)));
    else
        QBP->SendBlock(request.Bytes);
    request.Connection = QBP->ConnectionNumber();
    Outstanding.push_back(std::move(request));
}

void TK7MemLoaderFm::SendCommandRequest(TOperationState judged, std::uint8_t channel, std::uint8_t command)
{
    TRequest request;
    request.Judged = judged;
    request.Channel = channel;
    request.Command = true;
    request.Bytes = QByteArray(1, char(command));
    SendRequest(std::move(request));
}

void TK7MemLoaderFm::SendBlockRequest(TOperationState judged, std::uint8_t channel, const QByteArray& block)
{
    TRequest request;
    request.Judged = judged;
    request.Channel = channel;
    request.Bytes = block;
    SendRequest(std::move(request));
}

// The request an answer belongs to: the oldest one outstanding. Requests sent
// to a server that has gone since get no answer and are let go. Without one,
// the answer is taken as OperationState says.
std::optional<TK7MemLoaderFm::TRequest> TK7MemLoaderFm::TakeAnswered()
{
    ForgetRequestsOfGoneServers();
    if (Outstanding.empty())
        return std::nullopt;
    TRequest request = std::move(Outstanding.front());
    Outstanding.pop_front();
    return request;
}

void TK7MemLoaderFm::ForgetRequestsOfGoneServers()
{
    const std::uint64_t connection = QBP->ConnectionNumber();
    std::erase_if(Outstanding, [connection](const TRequest& request) { return request.Connection != connection; });
}

// No upload any more: the bar goes, and the buttons an upload holds back
// are usable again.
void TK7MemLoaderFm::ShowUploadEnded()
{
    ProgressBar->hide();
    ResetBtn->setEnabled(true);
    AusBtn->setEnabled(true);
    ShowUploadControls();
}

// A request is over. A later one still outstanding keeps its state and the
// channel; otherwise the window waits for nothing and lets the channel go.
void TK7MemLoaderFm::EndRequest()
{
    const auto later = std::find_if(Outstanding.rbegin(), Outstanding.rend(),
                                    [](const TRequest& request) { return !request.Dropped; });
    if (later != Outstanding.rend()) {
        OperationState = later->Judged;
        return;
    }
    OperationState = opIdle;
    QBP->CloseChannel();
}

bool TK7MemLoaderFm::UploadUnderWay() const
{
    return IsUploadState(OperationState)
        || std::any_of(Outstanding.begin(), Outstanding.end(),
                       [](const TRequest& request) { return !request.Dropped && IsUploadState(request.Judged); });
}

// A new request, or a newly opened file, ends an upload under way: its
// answers still due are taken as the upload's and dropped, so that they
// neither send more of the image nor answer the new request.
void TK7MemLoaderFm::EndUploadUnderWay()
{
    if (!UploadUnderWay())
        return;
    for (TRequest& request : Outstanding)
        request.Dropped = request.Dropped || IsUploadState(request.Judged);
    if (IsUploadState(OperationState))
        OperationState = opIdle;
    ShowUploadEnded();
}

// The cancel button, and Escape with it, while an upload is under way.
void TK7MemLoaderFm::ShowUploadControls()
{
    AbbrechenBtn->setVisible(UploadUnderWay());
    AbbrechenKey->setEnabled(UploadUnderWay());
}

// The user ends the upload: the answer still due is dropped, and the
// telephone keeps the blocks it has taken.
void TK7MemLoaderFm::AbbrechenBtnClick()
{
    if (!UploadUnderWay())
        return;
    EndUploadUnderWay();
    SetStatus(QStringLiteral("Aktion abgebrochen."));
    EndRequest();
}

// The server has gone: nothing sent to it will be answered.
void TK7MemLoaderFm::EndOutstanding(const QString& cause)
{
    ForgetRequestsOfGoneServers();
    OperationState = opIdle;
    ShowUploadEnded();
    SetStatus(cause);
}

bool TK7MemLoaderFm::EndIfLinkGone(const QString& cause)
{
    if (QBP->Connected() || (Outstanding.empty() && OperationState == opIdle))
        return false;
    EndOutstanding(cause);
    return true;
}

void TK7MemLoaderFm::ReportFailure(const QString& message)
{
    EndIfLinkGone(ErrorReportText(message));
    ReportError(this, message);
}

void TK7MemLoaderFm::RunBtnClick()
{
    if (UploadUnderWay()
        && ShowMessage(this, TMsgKind::Warning,
                       QStringLiteral("Das SK7-Programm wird noch ins K7-Telefon übertragen.\n"
                                      "Übertragung abbrechen und das unvollständige Programm starten?"),
                       {TMsgButton::Yes, TMsgButton::No})
               != TMsgButton::Yes)
        return;
    EndUploadUnderWay();
    SetStatus(QStringLiteral("Starte Programm im K7..."));
    if (!OpenLoaderChannel())
        return;
    SendBlockRequest(opRun, LoaderChannel, RunBlock);
    OperationState = opRun;
    QBP->CloseChannel();
}

void TK7MemLoaderFm::ResetBtnClick()
{
    EndUploadUnderWay();
    SetStatus(QStringLiteral("K7 Neustart..."));
    if (!OpenLoaderChannel())
        return;
    SendCommandRequest(opReset, LoaderChannel, ResetCommand);
    OperationState = opReset;
}

// The telephone does not answer a power-off: nothing is awaited.
void TK7MemLoaderFm::AusBtnClick()
{
    EndUploadUnderWay();
    SetStatus(QStringLiteral("K7 wird abgeschaltet..."));
    if (!OpenLoaderChannel())
        return;
    QBP->SendCommand(PowerOffCommand);
    QBP->CloseChannel();
}

// The server's dialog opens beside this window, not over it.
void TK7MemLoaderFm::ConSetupBtnClick()
{
    QBP->ShowConnectDialog(frameGeometry());
}

void TK7MemLoaderFm::QBPReceive(QObject*, const QVariant& Block)
{
    // Replies travel as byte strings; anything else is no reply.
    if (Block.typeId() != QMetaType::QByteArray)
        return;
    ReplyLength = StoreReply(ReplyBuffer, Block.toByteArray());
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
        AnswerRequest(QStringLiteral("Programm wurde gestartet."), QStringLiteral("Programmstart verweigert (NAK)."));
        break;
    case opReset:
        AnswerRequest(QStringLiteral("K7 hat Reset bestätigt."), QStringLiteral("K7 hat Reset verweigert (NAK)."));
        break;
    case opRadio:
        AnswerRequest(QStringLiteral("K7 hat bestätigt."), QStringLiteral("K7 hat verweigert (NAK)."));
        break;
    default:
        break;
    }
    ShowUploadControls();
}

// The end of a start, reset or radio request: its answer, then the channel closed.
void TK7MemLoaderFm::AnswerRequest(const QString& accepted, const QString& refused)
{
    SetStatus(IsAcknowledgement(ReplyBuffer, ReplyLength) ? accepted : refused);
    EndRequest();
}

void TK7MemLoaderFm::QBPTimeOut(QObject*)
{
    const std::optional<TRequest> answered = TakeAnswered();
    if (answered && answered->Dropped)
        return;
    // Idle while the box is open: an answer that arrives meanwhile belongs to
    // another request, or is only stored.
    const TOperationState waiting = answered ? answered->Judged : OperationState;
    OperationState = opIdle;
    const bool retry = ShowMessage(this, TMsgKind::Information, QStringLiteral("Keine Antwort des Gerätes!"),
                                   {TMsgButton::Abort, TMsgButton::Retry})
        == TMsgButton::Retry;
    if (retry) {
        OperationState = waiting;
        // The server sends nothing after its time-out: only the request sent
        // again, on its own channel, gets an answer.
        if (!answered)
            return;
        if (OpenQbpChannel(answered->Channel, std::nullopt)) {
            SendRequest(*answered);
            ShowUploadControls();
            return;
        }
    }
    // Given up, or not sent again because its channel stayed taken.
    ProgressBar->hide();
    if (!retry)
        SetStatus(QStringLiteral("Aktion abgebrochen."));
    ResetBtn->setEnabled(true);
    AusBtn->setEnabled(true);
    EndRequest();
    ShowUploadControls();
}

void TK7MemLoaderFm::QBPQuit(QObject*)
{
    EndOutstanding(QStringLiteral("Der QBP-Server wurde beendet."));
}

void TK7MemLoaderFm::QBPConnectionLost(QObject*, const QString& Message)
{
    EndOutstanding(ErrorReportText(Message));
    ReportError(this, Message);
}
