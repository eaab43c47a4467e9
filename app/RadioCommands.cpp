// The radio test commands on channel 3: transmit power, frequency and
// transmitter on/off. The conversation sends them, asks first while an
// upload is under way, and takes the telephone's answer in opRadio.

#include "app/FrqCalcSheet.h"

#include "device/Conversation.h"
#include "rules/NumberRead.h"
#include "rules/RadioBlocks.h"
#include "ui/MessageBoxes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void TFrqCalcSheet::TXPowerEditKeyPress(QChar& Key)
{
    if (Key != QLatin1Char('\r'))
        return;
    Key = QChar();
    const QString status = QStringLiteral("Stelle Ausgangsleistung ein...");
    emit Status(status);
    const auto block = PowerBlock(ReadInteger(TXPowerEdit->text()));
    if (!block) {
        ShowMessage(window(), TMsgKind::Information, QStringLiteral("Ausgangsleistung Min = 0, Max = 255."),
                    {TMsgButton::Ok});
        return;
    }
    Conversation.Radio(*block, status);
}

void TFrqCalcSheet::SendFreqBtnClick()
{
    const QString status = QStringLiteral("Stelle Frequenz ein...");
    emit Status(status);
    std::int32_t total = 0;
    try {
        total = ReadInteger(GesTeilerOut->text());
    } catch (const TIntegerTextError&) {
        // Verbatim, "Gesmmtteiler" included.
        ShowMessage(window(), TMsgKind::Error, QStringLiteral("Gesmmtteiler ist keine gültige Zahl!"),
                    {TMsgButton::Ok});
        return;
    }
    Conversation.Radio(FrequencyBlock(total), status);
}

void TFrqCalcSheet::TXEinAusBtnClick()
{
    Conversation.SwitchTransmitter();
}

// A transmitter switched on must not be overlooked: its button turns red
// while it is on; the caption still names what the next click does.
void TFrqCalcSheet::ShowTransmitterState()
{
    TXEinAusBtn->setText(Conversation.TransmitterOn() ? QStringLiteral("Sender aus") : QStringLiteral("Sender ein"));
    TXEinAusBtn->setStyleSheet(Conversation.TransmitterOn()
                                   ? QStringLiteral("QPushButton { background-color: #C62828; color: white;"
                                                    " border: 1px solid #7F0000; border-radius: 3px; }"
                                                    "QPushButton:pressed { background-color: #8E0000; }"
                                                    "QPushButton:focus { border: 2px solid palette(highlight); }")
                                   : QString());
    // In both states the page's font: under a style sheet, and after one
    // was taken away, the button would have the application's.
    TXEinAusBtn->setFont(font());
}
