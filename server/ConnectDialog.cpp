#include "server/ConnectDialog.h"

#include "server/ErrorTexts.h"
#include "server/K7Telephone.h"
#include "server/TranscriptView.h"
#include "rules/ProgramImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QStandardPaths>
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

namespace {

// The settings as "key=value" lines give them.
QMap<QString, QString> SettingTexts(const QString& described)
{
    QMap<QString, QString> texts;
    for (const QString& line : described.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        texts.insert(line.left(equals), line.mid(equals + 1));
    }
    return texts;
}

const QString TypeLabel = QStringLiteral("Gerätetyp (Seriennummer)");
const QString BaudLabel = QStringLiteral("Übertragungsrate (Baud)");
const QString TimeoutLabel = QStringLiteral("Wartezeit auf Antwort");
const QString DelayLabel = QStringLiteral("Antwortverzögerung");
const QString RefuseLabel = QStringLiteral("Ladeblock Nr. ablehnen");
const QString DropLabel = QStringLiteral("Antwort auf Ladeblock Nr. auslassen");

QString RowLabel(const QString& label)
{
    return label + QLatin1Char(':');
}

// What "Telefon zurücksetzen" does, in its hint, its question and its report.
const QString ResetEffects = QStringLiteral("RAM gelöscht, eingeschaltet, kein Programm gestartet, Funkwerte vergessen");

// A question of the dialog: Yes or No, where No, Escape and the close box keep
// things as they are.
bool AskYesNo(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("QBP-Server"), text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

// The folder the user saved the telephone's RAM in last, kept between runs
// of the server; at first the user's documents folder.
const QString SettingsOrganization = QStringLiteral("Vandrel");
const QString SettingsApplication = QStringLiteral("qbp-server");
const QString RamFolderKey = QStringLiteral("Directories/SaveRam");

QString RamFolder()
{
    const QString stored = QSettings(SettingsOrganization, SettingsApplication).value(RamFolderKey).toString();
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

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
    lineForm->addRow(RowLabel(BaudLabel), baudRow);
    connect(BaudBox, &QComboBox::currentTextChanged, this, &TConnectDialog::ShowBaudNote);
    ReplyTimeoutBox = NumberBox(lineGroup, "ReplyTimeoutBox", 600'000);
    ReplyTimeoutBox->setSuffix(QStringLiteral(" ms"));
    lineForm->addRow(RowLabel(TimeoutLabel), ReplyTimeoutBox);

    auto* phoneGroup = new QGroupBox(QStringLiteral("K7-Telefon"), this);
    auto* phoneForm = new QFormLayout(phoneGroup);
    PowerBox = Named(new QCheckBox(QStringLiteral("eingeschaltet"), phoneGroup), "PowerBox");
    phoneForm->addRow(QStringLiteral("Zustand:"), PowerBox);
    DeviceTypeEdit = Named(new QLineEdit(phoneGroup), "DeviceTypeEdit");
    DeviceTypeEdit->setMaxLength(3);
    DeviceTypeEdit->setInputMask(QStringLiteral("NNN"));
    phoneForm->addRow(RowLabel(TypeLabel), DeviceTypeEdit);
    ReplyDelayBox = NumberBox(phoneGroup, "ReplyDelayBox", 600'000, QStringLiteral("keine"));
    ReplyDelayBox->setSuffix(QStringLiteral(" ms"));
    phoneForm->addRow(RowLabel(DelayLabel), ReplyDelayBox);
    StateNote = Named(new QLabel(phoneGroup), "StateNote");
    StateNote->setTextFormat(Qt::PlainText);
    StateNote->setWordWrap(true);
    StateNote->hide();
    phoneForm->addRow(StateNote);

    auto* faultGroup = new QGroupBox(QStringLiteral("Fehler"), this);
    auto* faultForm = new QFormLayout(faultGroup);
    RefuseBlockBox = NumberBox(faultGroup, "RefuseBlockBox", 1'000'000, QStringLiteral("keiner"));
    faultForm->addRow(RowLabel(RefuseLabel), RefuseBlockBox);
    DropReplyBox = NumberBox(faultGroup, "DropReplyBox", 1'000'000, QStringLiteral("keiner"));
    faultForm->addRow(RowLabel(DropLabel), DropReplyBox);
    ShortIdentificationBox =
        Named(new QCheckBox(QStringLiteral("verkürzte Antwort auf die Kennung"), faultGroup), "ShortIdentificationBox");
    faultForm->addRow(ShortIdentificationBox);

    InputError = Named(new QLabel(this), "InputError");
    InputError->setTextFormat(Qt::PlainText);
    InputError->setWordWrap(true);
    InputError->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    InputError->hide();

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OkBtn"));
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    SaveRamBtn = Named(buttons->addButton(QStringLiteral("RAM speichern..."), QDialogButtonBox::ActionRole), "SaveRamBtn");
    ResetPhoneBtn =
        Named(buttons->addButton(QStringLiteral("Telefon zurücksetzen"), QDialogButtonBox::ActionRole), "ResetPhoneBtn");
    ResetPhoneBtn->setToolTip(QStringLiteral("Macht das Telefon wie neu: %1").arg(ResetEffects));
    QuitBtn = Named(buttons->addButton(QStringLiteral("Server beenden"), QDialogButtonBox::ActionRole), "QuitBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(SaveRamBtn, &QPushButton::clicked, this, &TConnectDialog::SaveRam);
    connect(ResetPhoneBtn, &QPushButton::clicked, this, &TConnectDialog::ResetPhone);
    connect(QuitBtn, &QPushButton::clicked, this, &TConnectDialog::AskQuit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lineGroup);
    layout->addWidget(phoneGroup);
    layout->addWidget(faultGroup);
    layout->addWidget(InputError);
    layout->addWidget(buttons);
    AddFields();
    LoadFromTelephone();
}

void TConnectDialog::AddFields()
{
    const auto spin = [](QSpinBox* box) {
        // A text the box does not take counts as typed, so OK refuses it.
        return [box] { return box->hasAcceptableInput() ? QString::number(box->value()) : box->cleanText(); };
    };
    const auto showSpin = [](QSpinBox* box) { return [box](const QString& text) { box->setValue(text.toInt()); }; };
    const auto check = [](QCheckBox* box) { return [box] { return QString::number(box->isChecked() ? 1 : 0); }; };
    const auto showCheck = [](QCheckBox* box) {
        return [box](const QString& text) { box->setChecked(text == QLatin1String("1")); };
    };
    Fields = {
        {QStringLiteral("type"), TypeLabel, QStringLiteral("drei Zeichen"), DeviceTypeEdit,
         [this] { return DeviceTypeEdit->text(); }, [this](const QString& text) { DeviceTypeEdit->setText(text); }},
        {QStringLiteral("baud"), BaudLabel, QStringLiteral("0 bis 10000000"), BaudBox,
         [this] { return BaudBox->currentText().trimmed(); },
         [this](const QString& text) {
             BaudBox->setCurrentText(text);
             ShowBaudNote();
         }},
        {QStringLiteral("timeout"), TimeoutLabel, QStringLiteral("1 bis 600000 ms"), ReplyTimeoutBox,
         spin(ReplyTimeoutBox), showSpin(ReplyTimeoutBox)},
        {QStringLiteral("delay"), DelayLabel, QStringLiteral("0 bis 600000 ms"), ReplyDelayBox, spin(ReplyDelayBox),
         showSpin(ReplyDelayBox)},
        {QStringLiteral("refuse"), RefuseLabel, QStringLiteral("0 bis 1000000"), RefuseBlockBox, spin(RefuseBlockBox),
         showSpin(RefuseBlockBox)},
        {QStringLiteral("drop"), DropLabel, QStringLiteral("0 bis 1000000"), DropReplyBox, spin(DropReplyBox),
         showSpin(DropReplyBox)},
        {QStringLiteral("shortid"), QString(), QString(), ShortIdentificationBox, check(ShortIdentificationBox),
         showCheck(ShortIdentificationBox)},
        {QStringLiteral("power"), QString(), QString(), PowerBox, check(PowerBox), showCheck(PowerBox)},
    };
}

void TConnectDialog::LoadFromTelephone()
{
    Shown = SettingTexts(Telephone.Describe());
    for (const TField& field : Fields)
        field.Show(Shown.value(field.Key));
    ShowInputError(QString());
}

void TConnectDialog::FollowTelephone()
{
    const QMap<QString, QString> now = SettingTexts(Telephone.Describe());
    if (now == Shown)
        return;
    for (const TField& field : Fields) {
        const QString before = Shown.value(field.Key);
        if (now.value(field.Key) != before && field.Text() == before)
            field.Show(now.value(field.Key));
    }
    Shown = now;
}

bool TConnectDialog::ApplyChanges()
{
    QStringList pairs;
    TLineSettings check = Telephone.Settings;
    for (const TField& field : Fields) {
        const QString text = field.Text();
        if (text == Shown.value(field.Key))
            continue;
        // The check boxes hold nothing but 0 or 1.
        if (!field.Label.isEmpty() && !ApplyLineSetting(check, field.Key, text)) {
            ShowInputError(QStringLiteral("\"%1\" ist keine gültige Eingabe für \"%2\" (erlaubt: %3). "
                                          "Es wurde nichts übernommen.")
                               .arg(QuotedPiece(text), field.Label, field.Allowed));
            field.Widget->setFocus();
            return false;
        }
        pairs << field.Key + QLatin1Char('=') + text;
    }
    QString error;
    if (!Telephone.Configure(pairs.join(QLatin1Char(' ')), &error)) {
        ShowInputError(error);
        return false;
    }
    LoadFromTelephone();
    return true;
}

void TConnectDialog::accept()
{
    if (ApplyChanges())
        QDialog::accept();
}

void TConnectDialog::ShowInputError(const QString& text)
{
    InputError->setText(text);
    InputError->setVisible(!text.isEmpty());
    KeepRoomForTexts();
}

void TConnectDialog::ShowStateNote(const QString& note)
{
    StateNote->setText(note);
    StateNote->setVisible(!note.isEmpty());
    KeepRoomForTexts();
}

// A wrapped text (the error, the note) needs more height the narrower the
// dialog is. The dialog's least height follows it at every width, so that
// no part is squeezed below its own least height and none covers another.
void TConnectDialog::KeepRoomForTexts()
{
    QLayout* box = layout();
    if (!box)
        return;
    box->invalidate();
    const int needed = box->hasHeightForWidth() ? box->minimumHeightForWidth(width()) : 0;
    setMinimumHeight(std::max(needed, box->totalMinimumSize().height()));
    if (height() < minimumHeight())
        resize(width(), minimumHeight());
}

// As large as its parts ask, the transcript with the lines it shows at
// first: Qt would open a new window at most two thirds of the screen high,
// and at its least height that leaves no room for a text that comes.
void TConnectDialog::ShowAtOpeningSize()
{
    resize(sizeHint().expandedTo(minimumSize()));
}

void TConnectDialog::showEvent(QShowEvent* event)
{
    if (!event->spontaneous() && !Opened) {
        Opened = true;
        ShowAtOpeningSize();
    }
    QDialog::showEvent(event);
}

void TConnectDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    KeepRoomForTexts();
}

void TConnectDialog::ResetPhone()
{
    if (!AskYesNo(this, QStringLiteral("Das K7-Telefon wie neu machen?\nDanach: %1.").arg(ResetEffects)))
        return;
    Telephone.ResetState();
    FollowTelephone();
    ShowStateNote(QStringLiteral("Das K7-Telefon ist zurückgesetzt: %1.").arg(ResetEffects));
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
    if (clients > 0
        && !AskYesNo(this, (clients == 1 ? QStringLiteral("Mit dem QBP-Server ist noch 1 Programm verbunden.")
                                         : QStringLiteral("Mit dem QBP-Server sind noch %1 Programme verbunden.").arg(clients))
                               + QStringLiteral("\nServer trotzdem beenden?")))
        return;
    emit QuitRequested();
}

void TConnectDialog::MoveBeside(const QRect& window)
{
    const QScreen* screen = QGuiApplication::screenAt(window.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    if (!isVisible())
        ShowAtOpeningSize();
    const QSize outer = isVisible() ? frameGeometry().size() : size() + FrameAllowance;
    move(PlaceBeside(window, outer, screen->availableGeometry()));
}

void TConnectDialog::SaveRam()
{
    QFileDialog chooser(this, QStringLiteral("RAM des K7-Telefons speichern"), RamFolder(), BinaryFilesFilter());
    chooser.setObjectName(QStringLiteral("SaveRamDlg"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    // A name without an extension gets ".bin", as the file holds the image.
    chooser.setDefaultSuffix(QStringLiteral("bin"));
    chooser.selectFile(QStringLiteral("ram.bin"));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    const QString fileName = chooser.selectedFiles().constFirst();
    QString error;
    if (!Telephone.SaveRam(fileName, &error)) {
        QMessageBox::critical(this, QStringLiteral("Fehler"), error);
        return;
    }
    QSettings(SettingsOrganization, SettingsApplication).setValue(RamFolderKey, QFileInfo(fileName).absolutePath());
}

void TConnectDialog::AttachTranscript(TTranscript& transcript)
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->insertWidget(box->count() - 1, new TTranscriptView(transcript, this), 1);
    KeepRoomForTexts();
}
