// The radio test commands on channel 3: transmit power, frequency and
// transmitter on/off. The conversation sends them, asks first while an
// upload is under way, and takes the telephone's answer in opRadio.

#include "app/K7MemLoad.h"
#include "ui/MessageBoxes.h"
#include "rules/NumberRead.h"
#include "rules/RadioBlocks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void TK7MemLoaderFm::TXPowerEditKeyPress(QChar& Key)
{
    if (Key != QLatin1Char('\r'))
        return;
    Key = QChar();
    const QString status = QStringLiteral("Stelle Ausgangsleistung ein...");
    SetStatus(status);
    const auto block = PowerBlock(ReadInteger(TXPowerEdit->text()));
    if (!block) {
        ShowMessage(this, TMsgKind::Information, QStringLiteral("Ausgangsleistung Min = 0, Max = 255."),
                    {TMsgButton::Ok});
        return;
    }
    Conversation->Radio(*block, status);
}

void TK7MemLoaderFm::SendFreqBtnClick()
{
    const QString status = QStringLiteral("Stelle Frequenz ein...");
    SetStatus(status);
    std::int32_t total = 0;
    try {
        total = ReadInteger(GesTeilerOut->text());
    } catch (const TIntegerTextError&) {
        // Verbatim, "Gesmmtteiler" included.
        ShowMessage(this, TMsgKind::Error, QStringLiteral("Gesmmtteiler ist keine gültige Zahl!"), {TMsgButton::Ok});
        return;
    }
    Conversation->Radio(FrequencyBlock(total), status);
}

void TK7MemLoaderFm::TXEinAusBtnClick()
{
    Conversation->SwitchTransmitter();
}

// A transmitter switched on must not be overlooked: its button turns red
// while it is on; the caption still names what the next click does.
void TK7MemLoaderFm::ShowTransmitterState()
{
    // The page shows it when its controls are made.
    if (!TXEinAusBtn)
        return;
    TXEinAusBtn->setText(Conversation->TransmitterOn() ? QStringLiteral("Sender aus") : QStringLiteral("Sender ein"));
    TXEinAusBtn->setStyleSheet(
        Conversation->TransmitterOn() ? QStringLiteral("QPushButton { background-color: #C62828; color: white;"
                                       " border: 1px solid #7F0000; border-radius: 3px; }"
                                       "QPushButton:pressed { background-color: #8E0000; }"
                                       "QPushButton:focus { border: 2px solid palette(highlight); }")
                      : QString());
    // In both states the window's font: under a style sheet, and after one
    // was taken away, the button would have the application's.
    TXEinAusBtn->setFont(font());
}
