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

namespace {

constexpr std::uint8_t RadioChannel = 3;
constexpr std::uint8_t TransmitterOnCommand = 0x0D;
constexpr std::uint8_t TransmitterOffCommand = 0x0E;

} // namespace

bool TK7MemLoaderFm::OpenRadioChannel()
{
    for (;;) {
        if (QBP->OpenChannel(RadioChannel) != 0) {
            OperationState = opRadio;
            return true;
        }
        SetStatus(QStringLiteral("Verbindung konnte nich hergestellt werden!"));
        const TMsgButton answer = ShowMessage(
            this, TMsgKind::Information,
            QStringLiteral("Der QBP-Kanal 3 konnte nicht geöffnet werden.\n"
                           "(Warscheinlich hat noch ein anderes QBP-Programm eine Verbindung auf diesem Kanal.)"),
            {TMsgButton::Abort, TMsgButton::Retry});
        if (answer != TMsgButton::Retry)
            return false;
        OperationState = opRadio;
    }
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
    if (OpenRadioChannel())
        QBP->SendBlock(*block);
}

void TK7MemLoaderFm::SendFreqBtnClick()
{
    SetStatus(QStringLiteral("Stelle Frequenz ein..."));
    std::int32_t total = 0;
    try {
        total = ReadInteger(GesTeilerOut->text());
    } catch (const TIntegerTextError&) {
        ShowMessage(this, TMsgKind::Error, QStringLiteral("Gesmmtteiler ist keine gültige Zahl!"), {TMsgButton::Ok});
        return;
    }
    const QByteArray block = FrequencyBlock(total);
    if (OpenRadioChannel())
        QBP->SendBlock(block);
}

void TK7MemLoaderFm::TXEinAusBtnClick()
{
    if (!OpenRadioChannel())
        return;
    TransmitterOn = !TransmitterOn;
    if (TransmitterOn) {
        SetStatus(QStringLiteral("Schalte Sender ein..."));
        QBP->SendCommand(TransmitterOnCommand);
        TXEinAusBtn->setText(QStringLiteral("Sender aus"));
    } else {
        SetStatus(QStringLiteral("Schalte Sender aus..."));
        QBP->SendCommand(TransmitterOffCommand);
        TXEinAusBtn->setText(QStringLiteral("Sender ein"));
    }
}
