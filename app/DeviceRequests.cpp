// Requests to the telephone on channel 0 behind the tool bar, and the
// handlers of the link's reply and time-out events.

#include "app/K7MemLoad.h"

#include "rules/DeviceReply.h"
#include "ui/MessageBoxes.h"

#include <QProgressBar>
#include <QToolButton>

bool TK7MemLoaderFm::OpenLoaderChannel()
{
    while (true) {
        QBP->Connect();
        if (QBP->OpenChannel(0) != 0)
            return true;
        SetStatus(QStringLiteral("Verbindung konnte nich hergestellt werden!"));
        if (ShowMessage(this, TMsgKind::Information,
                        QStringLiteral("Der QBP-Kanal 0 konnte nicht geöffnet werden.\n"
                                       "(Warscheinlich hat noch ein anderes QBP-Programm eine Verbindung auf "
                                       "diesem Kanal.)"),
                        {TMsgButton::Abort, TMsgButton::Retry})
            != TMsgButton::Retry)
            return false;
    }
}

void TK7MemLoaderFm::RunBtnClick()
{
    SetStatus(QStringLiteral("Starte Programm im K7..."));
    if (!OpenLoaderChannel())
        return;
    QBP->SendBlock(RunBlock);
    OperationState = opRun;
    QBP->CloseChannel();
}

void TK7MemLoaderFm::ResetBtnClick()
{
    SetStatus(QStringLiteral("K7 Neustart..."));
    if (!OpenLoaderChannel())
        return;
    QBP->SendCommand(ResetCommand);
    OperationState = opReset;
}

void TK7MemLoaderFm::AusBtnClick()
{
    SetStatus(QStringLiteral("K7 wird abgeschaltet..."));
    if (!OpenLoaderChannel())
        return;
    QBP->SendCommand(PowerOffCommand);
    QBP->CloseChannel();
}

void TK7MemLoaderFm::ConSetupBtnClick()
{
    QBP->ShowConnectDialog();
}

void TK7MemLoaderFm::QBPReceive(QObject*, const QVariant& Block)
{
    // Replies travel as byte strings; anything else is no reply.
    if (Block.typeId() != QMetaType::QByteArray)
        return;
    ReplyLength = StoreReply(ReplyBuffer, Block.toByteArray());
    switch (OperationState) {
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
}

// The end of a start, reset or radio request: its answer, then the channel closed.
void TK7MemLoaderFm::AnswerRequest(const QString& accepted, const QString& refused)
{
    SetStatus(IsAcknowledgement(ReplyBuffer, ReplyLength) ? accepted : refused);
    OperationState = opIdle;
    QBP->CloseChannel();
}

void TK7MemLoaderFm::QBPTimeOut(QObject*)
{
    // Idle while the box is open: a late reply is only stored.
    const std::uint8_t waiting = OperationState;
    OperationState = opIdle;
    if (ShowMessage(this, TMsgKind::Information, QStringLiteral("Keine Antwort des Gerätes!"),
                    {TMsgButton::Abort, TMsgButton::Retry})
        == TMsgButton::Retry) {
        if (waiting == opIdentify)
            QBP->SendCommand(IdentifyCommand);
        else if (waiting == opUpload)
            QBP->SendBlock(SentBlock);
        OperationState = waiting;
        return;
    }
    ProgressBar->hide();
    SetStatus(QStringLiteral("Aktion abgebrochen."));
    ResetBtn->setEnabled(true);
    AusBtn->setEnabled(true);
    QBP->CloseChannel();
}

void TK7MemLoaderFm::QBPConnectionLost(QObject*, const QString& Message)
{
    ReportError(this, Message);
}
