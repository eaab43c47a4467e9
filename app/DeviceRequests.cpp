// The tool bar's requests to the telephone, the link's events, and what the
// window shows of the conversation: its status texts, its questions in boxes,
// the upload's bar and cancel button, and the buttons a piece of work frees.

#include "app/K7MemLoad.h"

#include "rules/ProgramImage.h"
#include "ui/MessageBoxes.h"

#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace {

const QString UploadUnderWayText = QStringLiteral("Das SK7-Programm wird noch ins K7-Telefon übertragen.\n");

} // namespace

void TK7MemLoaderFm::ConnectConversation()
{
    Conversation->Ask = [this](const TQuestion& question) { return AskUser(question); };
    connect(Conversation, &TConversation::Status, this, &TK7MemLoaderFm::SetStatus);
    connect(Conversation, &TConversation::UploadChanged, this, &TK7MemLoaderFm::ShowUpload);
    connect(Conversation, &TConversation::BlockAnswered, this, [this] {
        RunBtn->setEnabled(true);
        ResetBtn->setEnabled(true);
        AusBtn->setEnabled(true);
    });
    connect(Conversation, &TConversation::Ended, this, &TK7MemLoaderFm::WorkEnded);
}

// The conversation's questions, each in its box: Abort gives up.
bool TK7MemLoaderFm::AskUser(const TQuestion& question)
{
    const TMsgButton goOn = question.Kind == TQuestion::WrongDevice ? TMsgButton::Ignore : TMsgButton::Retry;
    return ShowMessage(this, TMsgKind::Information, question.Text, {TMsgButton::Abort, goOn}) == goOn;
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
    AbbrechenBtn->setVisible(Conversation->UploadUnderWay());
    AbbrechenKey->setEnabled(Conversation->UploadUnderWay());
}

void TK7MemLoaderFm::WorkEnded(const TWorkEnd& end)
{
    // After an upload, and after a request given up, the telephone may be
    // reset or switched off again; a telephone that is no K7 changes nothing.
    if ((end.Upload && end.Kind != TWorkEnd::WrongDevice) || end.Kind == TWorkEnd::NoAnswer) {
        ResetBtn->setEnabled(true);
        AusBtn->setEnabled(true);
    }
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

// An upload under way ends with the window only when the user says so.
bool TK7MemLoaderFm::MayClose()
{
    if (Conversation->UploadUnderWay()
        && ShowMessage(this, TMsgKind::Warning,
                       UploadUnderWayText + QStringLiteral("Übertragung abbrechen und das Programm beenden?"),
                       {TMsgButton::Yes, TMsgButton::No})
               != TMsgButton::Yes)
        return false;
    if (!MayCloseWithTransmitter())
        return false;
    Conversation->EndUpload();
    return true;
}

// Starting a program the telephone does not hold whole is asked first.
bool TK7MemLoaderFm::MayStartProgram()
{
    QString question;
    if (Conversation->UploadUnderWay())
        question = UploadUnderWayText + QStringLiteral("Übertragung abbrechen und das unvollständige Programm starten?");
    else if (Conversation->ProgramHeld() == TProgramHeld::Part)
        question = QStringLiteral("Das SK7-Programm wurde nicht vollständig ins K7-Telefon übertragen.\n"
                                  "Das unvollständige Programm trotzdem starten?");
    return question.isEmpty()
        || ShowMessage(this, TMsgKind::Warning, question, {TMsgButton::Yes, TMsgButton::No}) == TMsgButton::Yes;
}

void TK7MemLoaderFm::RunBtnClick()
{
    if (MayStartProgram())
        Conversation->Run();
}

void TK7MemLoaderFm::ResetBtnClick()
{
    Conversation->Reset();
}

void TK7MemLoaderFm::AusBtnClick()
{
    Conversation->PowerOff();
}

// The server's dialog opens beside this window, not over it.
void TK7MemLoaderFm::ConSetupBtnClick()
{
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
