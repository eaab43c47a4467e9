// The program upload: the telephone identifies itself, then the image goes
// out block by block, each sent when the one before was acknowledged.

#include "app/K7MemLoad.h"

#include "rules/DeviceReply.h"
#include "ui/MessageBoxes.h"
#include "rules/NumberFormat.h"
#include "rules/ProgramImage.h"
#include "rules/UploadBlock.h"

#include <QAction>
#include <QLocale>
#include <QProgressBar>
#include <QToolButton>

void TK7MemLoaderFm::StartUpload()
{
    if (ProgramBlock->Size() == 0)
        return;
    if (!OpenLoaderChannel())
        return;
    SendCommandRequest(opIdentify, LoaderChannel, IdentifyCommand);
    OperationState = opIdentify;
    UploadClock.start();
    ShowUploadControls();
}

// Bytes the telephone has taken, the time since the upload began and the
// rate; whole: the upload is over and took them all.
QString TK7MemLoaderFm::UploadFigures(bool whole) const
{
    const std::int32_t sent = UploadAddress - ProgramBaseAddress;
    const std::int32_t total = ProgramBlock->EndAddress - ProgramBaseAddress;
    const double seconds = double(UploadClock.nsecsElapsed()) / 1e9;
    const QString separator = QLocale().decimalPoint();
    return whole ? FormatTransferFigures(total, -1, seconds, separator)
                 : FormatTransferFigures(sent, total, seconds, separator);
}

void TK7MemLoaderFm::CheckIdentification()
{
    if (!CarriesK7DeviceType(ReplyBuffer, ReplyLength)
        && ShowMessage(this, TMsgKind::Information,
                       QStringLiteral("Das angeschlossende Gerät scheint kein K7 mit SK7BOS zu sein!\n"
                                      "(Der Gerätetyp in der Seriennummer lautet nicht \"455\")."),
                       {TMsgButton::Abort, TMsgButton::Ignore})
               == TMsgButton::Abort) {
        // Channel 0 stays open; the next request opens it again.
        OperationState = opIdle;
        return;
    }
    SetStatus(QStringLiteral("Übertrage SK7-Programm ins K7-Telefon..."));
    ProgressBar->setValue(ProgressBar->minimum());
    ProgressBar->setMaximum(ProgramBlock->EndAddress);
    ProgressBar->show();
    UploadAddress = ProgramBaseAddress;
    ProgressBar->setToolTip(UploadFigures(false));
    SendNextBlock();
    OperationState = opUpload;
}

std::int32_t TK7MemLoaderFm::SendNextBlock()
{
    const std::int32_t count = NextBlockDataLength(ProgramBlock->EndAddress, UploadAddress);
    if (count <= 0)
        return 0;
    SendBlockRequest(opUpload, LoaderChannel,
                     BuildUploadBlock(ProgramBlock->MemoryType, UploadAddress, ProgramBlock->ReadRange(UploadAddress, count)));
    UploadAddress += count;
    return count;
}

void TK7MemLoaderFm::AcknowledgeBlock()
{
    bool loaded = false;
    if (!IsAcknowledgement(ReplyBuffer, ReplyLength)) {
        SetStatus(QStringLiteral("Übertragung abgelehnt / gescheitert."));
        EndRequest();
    } else {
        // Taken so far: everything sent, the figures say so before the next block goes.
        ProgressBar->setToolTip(UploadFigures(false));
        if (SendNextBlock() > 0) {
            ProgressBar->setValue(UploadAddress);
        } else {
            ProgressBar->hide();
            SetStatus(QStringLiteral("SK7-Programm ins K7-Telefon geladen. ") + UploadFigures(true));
            EndRequest();
            loaded = true;
        }
    }
    RunBtn->setEnabled(true);
    ResetBtn->setEnabled(true);
    AusBtn->setEnabled(true);
    // From disk to running in one go: the start block follows the last one.
    if (loaded && StartNachLadenMnu->isChecked())
        RunBtnClick();
}
