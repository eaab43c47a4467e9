// The tool bar's requests to the telephone, and what the window shows of the
// conversation: its status texts, its questions in boxes that answer when
// clicked, the upload's bar and cancel button, and the commands its state
// allows.

#include "app/K7MemLoad.h"

#include "rules/ProgramImage.h"
#include "ui/MessageBoxes.h"

#include <QAction>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

void TK7MemLoaderFm::ConnectConversation()
{
    connect(Conversation, &TConversation::Status, this, &TK7MemLoaderFm::SetStatus);
    connect(Conversation, &TConversation::UploadChanged, this, &TK7MemLoaderFm::ShowUpload);
    connect(Conversation, &TConversation::RequestsUsableChanged, this, &TK7MemLoaderFm::UpdateActions);
    connect(Conversation, &TConversation::Ended, this, &TK7MemLoaderFm::WorkEnded);
    connect(Conversation, &TConversation::Asked, this, &TK7MemLoaderFm::ShowQuestion);
    connect(Conversation, &TConversation::QuestionChanged, this, [this](const TQuestion& question) {
        if (QuestionBox && QuestionShown == question.Id)
            QuestionBox->setText(question.Text);
    });
    connect(Conversation, &TConversation::QuestionWithdrawn, this, [this](std::uint64_t question) {
        if (QuestionBox && QuestionShown == question)
            QuestionBox->close();
    });
    // Closing waited for the conversation: it is settled now. The window
    // closes once the end told has been shown.
    connect(Conversation, &TConversation::ReadyToClose, this, &QWidget::close, Qt::QueuedConnection);
    // A connection that could not be made or was lost under way is reported
    // as the request's own error, once the conversation is done with it: at
    // a file's open as the open sequence reports, else by the general report.
    connect(
        Conversation, &TConversation::LinkFailed, this,
        [this](const QString& message, bool atOpen) {
            if (atOpen)
                ReportCannotOpen(message);
            else
                ReportError(this, message);
        },
        Qt::QueuedConnection);
}

// A question of the conversation in its box. The box does not wait: the
// click is handed back as the answer; a box whose question was withdrawn
// answers nothing that counts.
void TK7MemLoaderFm::ShowQuestion(const TQuestion& question)
{
    const std::uint64_t id = question.Id;
    const auto open = [&](TMsgKind kind, std::initializer_list<TMsgButton> buttons,
                          std::optional<TMsgButton> preferred = std::nullopt) {
        QuestionShown = id;
        QuestionBox = OpenMessage(this, kind, question.Text, buttons, question.Detail, preferred,
                                  [this, id](TMsgButton b) {
                                      const TAnswer answer =
                                          b == TMsgButton::Retry || b == TMsgButton::Ignore || b == TMsgButton::Yes
                                              ? TAnswer::Yes
                                          : b == TMsgButton::Cancel ? TAnswer::Cancel
                                                                    : TAnswer::No;
                                      Guarded([&] { Conversation->Answer(id, answer); });
                                  });
    };
    switch (question.Kind) {
    case TQuestion::ChannelTaken:
    case TQuestion::NoAnswer:
        open(TMsgKind::Information, {TMsgButton::Abort, TMsgButton::Retry});
        return;
    case TQuestion::WrongDevice:
        open(TMsgKind::Information, {TMsgButton::Abort, TMsgButton::Ignore});
        return;
    case TQuestion::EndUpload:
    case TQuestion::StartPart:
        open(TMsgKind::Warning, {TMsgButton::Yes, TMsgButton::No});
        return;
    case TQuestion::TransmitterOn:
        open(TMsgKind::Warning, {TMsgButton::Yes, TMsgButton::No, TMsgButton::Cancel}, TMsgButton::Yes);
        return;
    }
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
    ProgressBar->setVisible(Conversation->ProgressShown());
    UpdateActions();
}

void TK7MemLoaderFm::WorkEnded(const TWorkEnd& end)
{
    UpdateActions();
    // From disk to running in one go: the start block follows the last one,
    // once the upload's end has been told everywhere.
    if (end.WorkKind == TWorkKind::Upload && end.Kind == TWorkEnd::Done && StartNachLadenMnu->isChecked())
        QMetaObject::invokeMethod(this, [this] { Guarded([this] { RunBtnClick(); }); }, Qt::QueuedConnection);
}

// The user ends the upload; the telephone keeps the blocks it has taken.
void TK7MemLoaderFm::AbbrechenBtnClick()
{
    if (Conversation->UploadUnderWay())
        Conversation->Cancel();
}

void TK7MemLoaderFm::ReportFailure(const QString& message)
{
    ReportError(this, message);
}

void TK7MemLoaderFm::RunBtnClick()
{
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
