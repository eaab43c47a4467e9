// The tool bar's requests to the telephone, the link's events, and what the
// window shows of the conversation: its status texts, its questions in boxes,
// the upload's bar and cancel button, and the commands a piece of work frees.

#include "app/K7MemLoad.h"

#include "rules/ProgramImage.h"
#include "ui/MessageBoxes.h"

#include <QAction>
#include <QProgressBar>
#include <QPushButton>

void TK7MemLoaderFm::ConnectConversation()
{
    Conversation->Ask = [this](const TQuestion& question) { return AskUser(question); };
    connect(Conversation, &TConversation::Status, this, &TK7MemLoaderFm::SetStatus);
    connect(Conversation, &TConversation::UploadChanged, this, &TK7MemLoaderFm::ShowUpload);
    connect(Conversation, &TConversation::BlockAnswered, this, [this] {
        RequestsUsable = TRequestsUsable::All;
        UpdateActions();
    });
    connect(Conversation, &TConversation::Ended, this, &TK7MemLoaderFm::WorkEnded);
    connect(Conversation, &TConversation::QuestionWithdrawn, this, [this] {
        if (ConversationQuestion)
            ConversationQuestion->close();
    });
}

// The conversation's questions, each in its box: Abort gives up.
bool TK7MemLoaderFm::AskUser(const TQuestion& question)
{
    const TMsgButton goOn = question.Kind == TQuestion::WrongDevice ? TMsgButton::Ignore : TMsgButton::Retry;
    return ShowMessage(this, TMsgKind::Information, question.Text, {TMsgButton::Abort, goOn}, {}, std::nullopt,
                       &ConversationQuestion)
        == goOn;
}

// While an upload is under way: the bar with the bytes the telephone has
// taken, once it identified itself, and the cancel button with Escape.
void TK7MemLoaderFm::ShowUpload()
{
    if (Conversation->Transferring()) {
        ProgressBar->setMaximum(ProgramBaseAddress + std::int32_t(Conversation->ImageSize()));
        ProgressBar->setValue(ProgramBaseAddress + std::int32_t(Conversation->AcknowledgedBytes()));
        ProgressBar->setToolTip(Conversation->UploadFigures());
    }
    ProgressBar->setVisible(Conversation->Transferring());
    UpdateActions();
}

void TK7MemLoaderFm::WorkEnded(const TWorkEnd& end)
{
    // A box asking whether to end this upload has nothing left to ask.
    if (end.Upload && UploadQuestion)
        UploadQuestion->close();
    // The transmitter counts as off once the telephone took the command.
    if (end.Work == TransmitterOffWork) {
        TransmitterOffWork = 0;
        if (end.Kind == TWorkEnd::Done) {
            TransmitterOn = false;
            ShowTransmitterState();
        }
    }
    // After an upload that reached the telephone, and after a request given
    // up, the telephone may be reset or switched off again.
    const bool uploadEnded = end.Upload && end.Kind != TWorkEnd::WrongDevice && end.Kind != TWorkEnd::ChannelTaken;
    if ((uploadEnded || end.Kind == TWorkEnd::NoAnswer) && RequestsUsable == TRequestsUsable::None)
        RequestsUsable = TRequestsUsable::ResetAndOff;
    UpdateActions();
    // From disk to running in one go: the start block follows the last one.
    if (end.Upload && end.Kind == TWorkEnd::Done && StartNachLadenMnu->isChecked())
        RunBtnClick();
}

// The user ends the upload; the telephone keeps the blocks it has taken.
void TK7MemLoaderFm::AbbrechenBtnClick()
{
    if (Conversation->UploadUnderWay())
        Conversation->Cancel();
}

void TK7MemLoaderFm::ReportFailure(const QString& message)
{
    Conversation->EndIfLinkGone(ErrorReportText(message));
    ReportError(this, message);
}

// Asks before a request ends the upload under way, naming how far it came.
// An upload that ends while the box is open leaves nothing to ask: the
// request goes on.
bool TK7MemLoaderFm::MayEndUpload(const QString& question)
{
    if (!Conversation->UploadUnderWay())
        return true;
    const std::uint64_t upload = Conversation->CurrentWork();
    const QString text = QStringLiteral("Das SK7-Programm wird noch ins K7-Telefon übertragen (%1 von %2 Bytes).\n")
                             .arg(Conversation->AcknowledgedBytes())
                             .arg(Conversation->ImageSize())
        + question;
    const TMsgButton answer = ShowMessage(this, TMsgKind::Warning, text, {TMsgButton::Yes, TMsgButton::No}, {},
                                          std::nullopt, &UploadQuestion);
    return Conversation->CurrentWork() != upload || answer == TMsgButton::Yes;
}

// An upload under way ends with the window only when the user says so.
bool TK7MemLoaderFm::MayClose()
{
    if (!MayEndUpload(QStringLiteral("Übertragung abbrechen und das Programm beenden?")))
        return false;
    if (!MayCloseWithTransmitter())
        return false;
    Conversation->EndUpload();
    return true;
}

// Starting a program the telephone does not hold whole is asked first.
bool TK7MemLoaderFm::MayStartProgram()
{
    if (Conversation->UploadUnderWay()) {
        const std::uint64_t upload = Conversation->CurrentWork();
        if (!MayEndUpload(QStringLiteral("Übertragung abbrechen und das unvollständige Programm starten?")))
            return false;
        // Asked and answered: the start ends the upload. An upload that
        // ended meanwhile is judged by what the telephone took.
        if (Conversation->CurrentWork() == upload)
            return true;
    }
    return Conversation->ProgramHeld() != TProgramHeld::Part
        || ShowMessage(this, TMsgKind::Warning,
                       QStringLiteral("Das SK7-Programm wurde nicht vollständig ins K7-Telefon übertragen.\n"
                                      "Das unvollständige Programm trotzdem starten?"),
                       {TMsgButton::Yes, TMsgButton::No})
               == TMsgButton::Yes;
}

void TK7MemLoaderFm::RunBtnClick()
{
    if (MayStartProgram())
        Conversation->Run();
}

void TK7MemLoaderFm::ResetBtnClick()
{
    if (MayEndUpload(QStringLiteral("Übertragung abbrechen und das K7 zurücksetzen?")))
        Conversation->Reset();
}

void TK7MemLoaderFm::AusBtnClick()
{
    if (MayEndUpload(QStringLiteral("Übertragung abbrechen und das K7 ausschalten?")))
        Conversation->PowerOff();
}

// The server's dialog opens beside this window, not over it.
void TK7MemLoaderFm::ConSetupBtnClick()
{
    // The server's own dialog would open on the far machine's screen.
    if (QBP->Address().Kind == TServerAddress::Ssh)
        ShowRemoteSettings();
    else
        QBP->ShowConnectDialog(frameGeometry());
}

void TK7MemLoaderFm::StartUpload()
{
    Conversation->StartUpload(ProgramBlock->Data, ProgramBlock->MemoryType);
}

void TK7MemLoaderFm::QBPReceive(QObject*, const QVariant& Block)
{
    Conversation->Receive(Block);
}

void TK7MemLoaderFm::QBPTimeOut(QObject*)
{
    Conversation->TimeOut();
}

void TK7MemLoaderFm::QBPQuit(QObject*)
{
    Conversation->Quit();
}

void TK7MemLoaderFm::QBPConnectionLost(QObject*, const QString& Message)
{
    Conversation->Abandon(TWorkEnd::ServerGone, ErrorReportText(Message));
    ReportError(this, Message);
}
