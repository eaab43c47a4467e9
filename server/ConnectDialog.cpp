#include "server/ConnectDialog.h"

#include "server/K7Telephone.h"
#include "server/TranscriptView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

template <class T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QSpinBox* NumberBox(QWidget* parent, const char* name, int maximum, const QString& special = {})
{
    auto* box = Named(new QSpinBox(parent), name);
    box->setRange(special.isEmpty() ? 1 : 0, maximum);
    box->setSpecialValueText(special);
    return box;
}

// Room kept between the client's window and the dialog.
constexpr int BesideGap = 8;

// The frame the window system puts around the dialog once it is shown; until
// then it is not known, and this much is kept free for it.
constexpr QSize FrameAllowance(16, 40);

int Clamped(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

QPoint PlaceBeside(const QRect& window, const QSize& dialog, const QRect& screen)
{
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();
    const int windowRight = window.x() + window.width();
    const int windowBottom = window.y() + window.height();
    // Beside it level with its top, below or above it level with its left edge.
    const int sideY = Clamped(window.y(), screen.y(), screenBottom - dialog.height());
    const int stackedX = Clamped(window.x(), screen.x(), screenRight - dialog.width());
    const int right = screenRight - windowRight - BesideGap;
    const int left = window.x() - screen.x() - BesideGap;
    const int below = screenBottom - windowBottom - BesideGap;
    const int above = window.y() - screen.y() - BesideGap;
    if (right >= dialog.width())
        return {windowRight + BesideGap, sideY};
    if (left >= dialog.width())
        return {window.x() - BesideGap - dialog.width(), sideY};
    if (below >= dialog.height())
        return {stackedX, windowBottom + BesideGap};
    if (above >= dialog.height())
        return {stackedX, window.y() - BesideGap - dialog.height()};
    // No side has room: against the screen's edge on the roomiest side.
    const int most = std::max({right, left, below, above});
    if (most == right)
        return {std::max(screen.x(), screenRight - dialog.width()), sideY};
    if (most == left)
        return {screen.x(), sideY};
    if (most == below)
        return {stackedX, std::max(screen.y(), screenBottom - dialog.height())};
    return {stackedX, screen.y()};
}

TConnectDialog::TConnectDialog(TK7Telephone& telephone, QWidget* parent)
    : QDialog(parent), Telephone(telephone)
{
    setObjectName(QStringLiteral("ConnectDialog"));
    setWindowTitle(QStringLiteral("QBP-Server " K7_VERSION ": Verbindung"));

    auto* lineGroup = new QGroupBox(QStringLiteral("Leitung"), this);
    auto* lineForm = new QFormLayout(lineGroup);
    LineBox = Named(new QComboBox(lineGroup), "LineBox");
    LineBox->addItem(QStringLiteral("Simuliertes K7-Telefon (SK7BOS)"));
    lineForm->addRow(QStringLiteral("Verbindung:"), LineBox);
    BaudBox = Named(new QComboBox(lineGroup), "BaudBox");
    BaudBox->setEditable(true);
    BaudBox->setValidator(new QIntValidator(0, 10'000'000, BaudBox));
    for (const char* baud : {"0", "9600", "19200", "38400", "57600", "115200"})
        BaudBox->addItem(QLatin1String(baud));
    BaudBox->setToolTip(QStringLiteral("0: ohne Übertragungszeit der Leitung"));
    BaudNote = Named(new QLabel(lineGroup), "BaudNote");
    auto* baudRow = new QHBoxLayout;
    baudRow->addWidget(BaudBox, 1);
    baudRow->addWidget(BaudNote);
    lineForm->addRow(QStringLiteral("Übertragungsrate (Baud):"), baudRow);
    connect(BaudBox, &QComboBox::currentTextChanged, this, &TConnectDialog::ShowBaudNote);
    ReplyTimeoutBox = NumberBox(lineGroup, "ReplyTimeoutBox", 600'000);
    ReplyTimeoutBox->setSuffix(QStringLiteral(" ms"));
    lineForm->addRow(QStringLiteral("Wartezeit auf Antwort:"), ReplyTimeoutBox);

    auto* phoneGroup = new QGroupBox(QStringLiteral("K7-Telefon"), this);
    auto* phoneForm = new QFormLayout(phoneGroup);
    PowerBox = Named(new QCheckBox(QStringLiteral("eingeschaltet"), phoneGroup), "PowerBox");
    phoneForm->addRow(QStringLiteral("Zustand:"), PowerBox);
    DeviceTypeEdit = Named(new QLineEdit(phoneGroup), "DeviceTypeEdit");
    DeviceTypeEdit->setMaxLength(3);
    DeviceTypeEdit->setInputMask(QStringLiteral("NNN"));
    phoneForm->addRow(QStringLiteral("Gerätetyp (Seriennummer):"), DeviceTypeEdit);
    ReplyDelayBox = NumberBox(phoneGroup, "ReplyDelayBox", 600'000, QStringLiteral("keine"));
    ReplyDelayBox->setSuffix(QStringLiteral(" ms"));
    phoneForm->addRow(QStringLiteral("Antwortverzögerung:"), ReplyDelayBox);

    auto* faultGroup = new QGroupBox(QStringLiteral("Fehler"), this);
    auto* faultForm = new QFormLayout(faultGroup);
    RefuseBlockBox = NumberBox(faultGroup, "RefuseBlockBox", 1'000'000, QStringLiteral("keiner"));
    faultForm->addRow(QStringLiteral("Ladeblock Nr. ablehnen:"), RefuseBlockBox);
    DropReplyBox = NumberBox(faultGroup, "DropReplyBox", 1'000'000, QStringLiteral("keiner"));
    faultForm->addRow(QStringLiteral("Antwort auf Ladeblock Nr. auslassen:"), DropReplyBox);
    ShortIdentificationBox =
        Named(new QCheckBox(QStringLiteral("verkürzte Antwort auf die Kennung"), faultGroup), "ShortIdentificationBox");
    faultForm->addRow(ShortIdentificationBox);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OkBtn"));
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    SaveRamBtn = Named(buttons->addButton(QStringLiteral("RAM speichern..."), QDialogButtonBox::ActionRole), "SaveRamBtn");
    QuitBtn = Named(buttons->addButton(QStringLiteral("Server beenden"), QDialogButtonBox::ActionRole), "QuitBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::accepted, this, &TConnectDialog::ApplyToTelephone);
    connect(SaveRamBtn, &QPushButton::clicked, this, &TConnectDialog::SaveRam);
    connect(QuitBtn, &QPushButton::clicked, this, &TConnectDialog::AskQuit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lineGroup);
    layout->addWidget(phoneGroup);
    layout->addWidget(faultGroup);
    layout->addWidget(buttons);
    LoadFromTelephone();
}

void TConnectDialog::LoadFromTelephone()
{
    const TLineSettings& settings = Telephone.Settings;
    BaudBox->setCurrentText(QString::number(settings.Baud));
    ShowBaudNote();
    ReplyTimeoutBox->setValue(settings.ReplyTimeoutMs);
    PowerBox->setChecked(Telephone.PoweredOn());
    DeviceTypeEdit->setText(QString::fromLatin1(settings.DeviceType));
    ReplyDelayBox->setValue(settings.ReplyDelayMs);
    RefuseBlockBox->setValue(settings.RefuseBlock);
    DropReplyBox->setValue(settings.DropReplyToBlock);
    ShortIdentificationBox->setChecked(settings.ShortIdentification);
}

void TConnectDialog::ApplyToTelephone()
{
    TLineSettings settings = Telephone.Settings;
    // A field that does not hold a valid value keeps the setting it had.
    ApplyLineSetting(settings, QStringLiteral("type"), DeviceTypeEdit->text());
    ApplyLineSetting(settings, QStringLiteral("baud"), BaudBox->currentText().trimmed());
    settings.ReplyTimeoutMs = ReplyTimeoutBox->value();
    settings.ReplyDelayMs = ReplyDelayBox->value();
    settings.RefuseBlock = RefuseBlockBox->value();
    settings.DropReplyToBlock = DropReplyBox->value();
    settings.ShortIdentification = ShortIdentificationBox->isChecked();
    Telephone.Settings = settings;
    Telephone.SetPower(PowerBox->isChecked());
}

void TConnectDialog::ShowBaudNote()
{
    bool number = false;
    const int baud = BaudBox->currentText().trimmed().toInt(&number);
    BaudNote->setText(number && baud == 0 ? QStringLiteral("ohne Leitungszeit") : QString());
}

// Ending the server ends the work of every program connected to it.
void TConnectDialog::AskQuit()
{
    const int clients = ConnectedClients ? ConnectedClients() : 0;
    if (clients > 0) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("QBP-Server"),
                        (clients == 1 ? QStringLiteral("Mit dem QBP-Server ist noch 1 Programm verbunden.")
                                      : QStringLiteral("Mit dem QBP-Server sind noch %1 Programme verbunden.").arg(clients))
                            + QStringLiteral("\nServer trotzdem beenden?"),
                        QMessageBox::NoButton, this);
        QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
        box.setDefaultButton(no);
        box.setEscapeButton(no);
        box.exec();
        if (box.clickedButton() != yes)
            return;
    }
    emit QuitRequested();
}

void TConnectDialog::MoveBeside(const QRect& window)
{
    const QScreen* screen = QGuiApplication::screenAt(window.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    adjustSize();
    const QSize outer = isVisible() ? frameGeometry().size() : size() + FrameAllowance;
    move(PlaceBeside(window, outer, screen->availableGeometry()));
}

void TConnectDialog::SaveRam()
{
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("RAM des K7-Telefons speichern"),
                                                          QString(), QStringLiteral("Binärdateien (*.bin)"));
    if (fileName.isEmpty())
        return;
    QString error;
    if (!Telephone.SaveRam(fileName, &error))
        QMessageBox::critical(this, QStringLiteral("Fehler"), error);
}

void TConnectDialog::AttachTranscript(TTranscript& transcript)
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->insertWidget(box->count() - 1, new TTranscriptView(transcript, this), 1);
}
