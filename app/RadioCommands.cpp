// The radio test commands on channel 3: transmit power, frequency and
// transmitter on/off. The conversation takes the telephone's answer, or its
// missing answer, in opRadio. Each ends an upload under way only when the
// user says so, and before its own status text.

#include "app/K7MemLoad.h"
#include "ui/MessageBoxes.h"
#include "rules/NumberRead.h"
#include "rules/RadioBlocks.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// How long closing waits for the telephone's answer to the transmitter's
// switching off: longer than the server waits for the telephone.
constexpr int TransmitterOffWaitMs = 10000;

const QString RadioAfterUploadQuestion = QStringLiteral("Übertragung abbrechen und den Funkbefehl senden?");

} // namespace

void TK7MemLoaderFm::TXPowerEditKeyPress(QChar& Key)
{
    if (Key != QLatin1Char('\r'))
        return;
    Key = QChar();
    if (!MayEndUpload(RadioAfterUploadQuestion))
        return;
    Conversation->EndUpload();
    SetStatus(QStringLiteral("Stelle Ausgangsleistung ein..."));
    const auto block = PowerBlock(ReadInteger(TXPowerEdit->text()));
    if (!block) {
        ShowMessage(this, TMsgKind::Information, QStringLiteral("Ausgangsleistung Min = 0, Max = 255."),
                    {TMsgButton::Ok});
        return;
    }
    if (Conversation->OpenRadioChannel())
        Conversation->SendRadioBlock(*block);
}

void TK7MemLoaderFm::SendFreqBtnClick()
{
    if (!MayEndUpload(RadioAfterUploadQuestion))
        return;
    Conversation->EndUpload();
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
    if (Conversation->OpenRadioChannel())
        Conversation->SendRadioBlock(block);
}

// Switching on counts from its sending: a lost answer must never leave on
// a transmitter that the window believes off. Switching off counts once the
// telephone has taken it (WorkEnded).
void TK7MemLoaderFm::TXEinAusBtnClick()
{
    if (!MayEndUpload(RadioAfterUploadQuestion))
        return;
    if (!Conversation->OpenRadioChannel())
        return;
    if (!TransmitterOn) {
        TransmitterOn = true;
        SetStatus(QStringLiteral("Schalte Sender ein..."));
        Conversation->SendRadioCommand(TransmitterOnCommand);
    } else {
        SetStatus(QStringLiteral("Schalte Sender aus..."));
        Conversation->SendRadioCommand(TransmitterOffCommand);
        TransmitterOffWork = Conversation->CurrentWork();
    }
    ShowTransmitterState();
}

// A transmitter switched on must not be overlooked: its button turns red
// while it is on; the caption still names what the next click does.
void TK7MemLoaderFm::ShowTransmitterState()
{
    TXEinAusBtn->setText(TransmitterOn ? QStringLiteral("Sender aus") : QStringLiteral("Sender ein"));
    TXEinAusBtn->setStyleSheet(
        TransmitterOn ? QStringLiteral("QPushButton { background-color: #C62828; color: white;"
                                       " border: 1px solid #7F0000; border-radius: 3px; }"
                                       "QPushButton:pressed { background-color: #8E0000; }"
                                       "QPushButton:focus { border: 2px solid palette(highlight); }")
                      : QString());
    // In both states the window's font: under a style sheet, and after one
    // was taken away, the button would have the application's.
    TXEinAusBtn->setFont(font());
}

bool TK7MemLoaderFm::MayCloseWithTransmitter()
{
    if (!TransmitterOn)
        return true;
    switch (ShowMessage(this, TMsgKind::Warning,
                        QStringLiteral("Der Sender des K7 ist noch eingeschaltet.\n"
                                       "Soll er vor dem Beenden ausgeschaltet werden?"),
                        {TMsgButton::Yes, TMsgButton::No, TMsgButton::Cancel}, {}, TMsgButton::Yes)) {
    case TMsgButton::Yes: return SwitchTransmitterOffBeforeClosing();
    case TMsgButton::No: return true;
    default: return false;
    }
}

// Sends the command to switch the transmitter off and waits, bounded, for
// the telephone's answer to it. False, and the window stays, while the
// transmitter may still be on: the command could not be sent, or the
// telephone refused it or did not answer.
bool TK7MemLoaderFm::SwitchTransmitterOffBeforeClosing()
{
    TXEinAusBtnClick();
    if (TransmitterOffWork != 0) {
        QEventLoop loop;
        connect(Conversation, &TConversation::Ended, &loop, [&] {
            if (TransmitterOffWork == 0)
                loop.quit();
        });
        QTimer::singleShot(TransmitterOffWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !TransmitterOn;
}
