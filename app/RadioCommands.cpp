// The radio test commands on channel 3: transmit power, frequency and
// transmitter on/off. The telephone's answer and a missing answer are handled
// by QBPReceive and QBPTimeOut in opRadio.

#include "app/K7MemLoad.h"
#include "ui/MessageBoxes.h"
#include "rules/NumberRead.h"
#include "rules/RadioBlocks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Channel 3's opening leaves OperationState at opRadio, also after each Retry.
bool TK7MemLoaderFm::OpenRadioChannel()
{
    if (!OpenQbpChannel(RadioChannel, opRadio))
        return false;
    OperationState = opRadio;
    return true;
}

void TK7MemLoaderFm::TXPowerEditKeyPress(QChar& Key)
{
    if (Key != QLatin1Char('\r'))
        return;
    Key = QChar();
    SetStatus(QStringLiteral("Stelle Ausgangsleistung ein..."));
    const auto block = PowerBlock(ReadInteger(TXPowerEdit->text()));
    if (!block) {
        ShowMessage(this, TMsgKind::Information, QStringLiteral("Ausgangsleistung Min = 0, Max = 255."),
                    {TMsgButton::Ok});
        return;
    }
    EndUploadUnderWay();
    if (OpenRadioChannel())
        SendBlockRequest(opRadio, RadioChannel, *block);
}

void TK7MemLoaderFm::SendFreqBtnClick()
{
    SetStatus(QStringLiteral("Stelle Frequenz ein..."));
    std::int32_t total = 0;
    try {
        total = ReadInteger(GesTeilerOut->text());
    } catch (const TIntegerTextError&) {
        // Verbatim, "Gesmmtteiler" included.
        ShowMessage(this, TMsgKind::Error, QStringLiteral("Gesmmtteiler ist keine gültige Zahl!"), {TMsgButton::Ok});
        return;
    }
    const QByteArray block = FrequencyBlock(total);
    EndUploadUnderWay();
    if (OpenRadioChannel())
        SendBlockRequest(opRadio, RadioChannel, block);
}

void TK7MemLoaderFm::TXEinAusBtnClick()
{
    EndUploadUnderWay();
    if (!OpenRadioChannel())
        return;
    TransmitterOn = !TransmitterOn;
    if (TransmitterOn) {
        SetStatus(QStringLiteral("Schalte Sender ein..."));
        SendCommandRequest(opRadio, RadioChannel, TransmitterOnCommand);
        TXEinAusBtn->setText(QStringLiteral("Sender aus"));
    } else {
        SetStatus(QStringLiteral("Schalte Sender aus..."));
        SendCommandRequest(opRadio, RadioChannel, TransmitterOffCommand);
        TXEinAusBtn->setText(QStringLiteral("Sender ein"));
    }
}
