/*
 * Shows the telephone's settings and state in a dialog and sends changed settings back through a
 * TTelephoneSource. AddFields ties each setting's key to its box; ReadState fetches the state,
 * Shown keeps the setting values last read, and ApplyChanges sends only the fields whose text
 * differs from Shown. A timer reads the state again: Follow brings in values that changed at the
 * telephone without overwriting what the user has typed, while LoadFromTelephone overwrites
 * everything. Changes to the wrapped texts end in KeepRoomForTexts, which sets the dialog's least
 * height. Free functions place the dialog beside a given window and remember the folder for saved
 * RAM.
 */
#include "phone/TelephoneDialog.h"

#include "phone/TelephoneSource.h"
#include "phone/TranscriptView.h"
#include "protocol/Holders.h"
#include "protocol/LineKeys.h"
#include "protocol/QbpProtocol.h"
#include "rules/ErrorText.h"
#include "rules/ProgramImage.h"
#include "rules/RegularFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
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

// A box for a number setting, within the setting's bounds; special: the text
// shown for 0.
QSpinBox* NumberBox(QWidget* parent, const char* name, const char* key, const QString& special = {})
{
    const TLineKey* setting = FindLineKey(QLatin1String(key));
    auto* box = Named(new QSpinBox(parent), name);
    box->setRange(setting->Low, setting->High);
    // Qt shows this text at the box's lowest value, so it stands for 0 only where the key's Low is
    // 0; an empty text turns it off.
    box->setSpecialValueText(special);
    return box;
}

// Room kept between the client's window and the dialog.
constexpr int BesideGap = 8;

// The frame the window system puts around the dialog once it is shown; until
// then it is not known, and this much is kept free for it.
constexpr QSize FrameAllowance(16, 40);

// low wins when high lies below it, which happens when the dialog is larger than the screen: a
// height of 700 on a screen from 0 to 600 gives high = -100 and the result 0, so the top edge
// stays in view. std::clamp is undefined for such bounds.
int Clamped(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

// Tries right, left, below and above in turn and takes the first side with room. On a 1920 x 1080
// screen at 0,0, a window at 100,100 of 800 x 600 leaves 1920 - 900 - 8 = 1012 on its right, so a
// 400 x 500 dialog goes to 908,100.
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
    // Equal sides are settled in the order of these tests. The max keeps the left edge on the
    // screen when the dialog is wider than it, at the cost of the right one.
    if (most == right)
        return {std::max(screen.x(), screenRight - dialog.width()), sideY};
    if (most == left)
        return {screen.x(), sideY};
    if (most == below)
        return {stackedX, std::max(screen.y(), screenBottom - dialog.height())};
    return {stackedX, screen.y()};
}

namespace {

constexpr int PollMs = 1000;
constexpr int RamSize = 0x8000;

QString Label(const char* key)
{
    return QString::fromUtf8(FindLineKey(QLatin1String(key))->Label);
}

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
// Kept by the program that shows the dialog.
const QString SettingsOrganization = QStringLiteral("Vandrel");
const QString RamFolderKey = QStringLiteral("Directories/SaveRam");

QSettings ProgramSettings()
{
    // QSettings can be neither copied nor moved; the unnamed object returned here is built
    // directly in the caller, which a named local would not allow.
    return QSettings(SettingsOrganization, QCoreApplication::applicationName());
}

QString RamFolder()
{
    const QString stored = ProgramSettings().value(RamFolderKey).toString();
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

TTelephoneDialog::TTelephoneDialog(TTelephoneSource* source, QWidget* parent)
    : QDialog(parent), Source(source)
{
    // From here the source is the dialog's child and is deleted with it, so it has to be a heap
    // object.
    Source->setParent(this);
    setObjectName(QStringLiteral("ConnectDialog"));
    setWindowTitle(Source->Title());

    auto* lineGroup = new QGroupBox(QStringLiteral("Leitung"), this);
    auto* lineForm = new QFormLayout(lineGroup);
    LineBox = Named(new QComboBox(lineGroup), "LineBox");
    LineBox->addItem(QStringLiteral("Simuliertes K7-Telefon (SK7BOS)"));
    lineForm->addRow(QStringLiteral("Verbindung:"), LineBox);
    BaudBox = Named(new QComboBox(lineGroup), "BaudBox");
    BaudBox->setEditable(true);
    const TLineKey* baud = FindLineKey(QStringLiteral("baud"));
    BaudBox->setValidator(new QIntValidator(baud->Low, baud->High, BaudBox));
    for (const char* speed : {"0", "9600", "19200", "38400", "57600", "115200"})
        BaudBox->addItem(QLatin1String(speed));
    BaudBox->setToolTip(QStringLiteral("0: ohne Übertragungszeit der Leitung"));
    BaudNote = Named(new QLabel(lineGroup), "BaudNote");
    auto* baudRow = new QHBoxLayout;
    baudRow->addWidget(BaudBox, 1);
    baudRow->addWidget(BaudNote);
    lineForm->addRow(RowLabel(Label("baud")), baudRow);
    connect(BaudBox, &QComboBox::currentTextChanged, this, &TTelephoneDialog::ShowBaudNote);
    ReplyTimeoutBox = NumberBox(lineGroup, "ReplyTimeoutBox", "timeout");
    ReplyTimeoutBox->setSuffix(QStringLiteral(" ms"));
    lineForm->addRow(RowLabel(Label("timeout")), ReplyTimeoutBox);

    auto* phoneGroup = new QGroupBox(QStringLiteral("K7-Telefon"), this);
    auto* phoneForm = new QFormLayout(phoneGroup);
    PowerBox = Named(new QCheckBox(Label("power"), phoneGroup), "PowerBox");
    phoneForm->addRow(QStringLiteral("Zustand:"), PowerBox);
    DeviceTypeEdit = Named(new QLineEdit(phoneGroup), "DeviceTypeEdit");
    DeviceTypeEdit->setMaxLength(FindLineKey(QStringLiteral("type"))->Width);
    // Each N takes one letter or digit. The mask does not stop an incomplete entry from being
    // read, so ApplyChanges still tests it.
    DeviceTypeEdit->setInputMask(QStringLiteral("NNN"));
    phoneForm->addRow(RowLabel(Label("type")), DeviceTypeEdit);
    ReplyDelayBox = NumberBox(phoneGroup, "ReplyDelayBox", "delay", QStringLiteral("keine"));
    ReplyDelayBox->setSuffix(QStringLiteral(" ms"));
    phoneForm->addRow(RowLabel(Label("delay")), ReplyDelayBox);
    StateLabel = Named(new QLabel(phoneGroup), "StateLabel");
    // The text comes from outside the dialog; without PlainText a label would take one that looks
    // like HTML as markup.
    StateLabel->setTextFormat(Qt::PlainText);
    StateLabel->setWordWrap(true);
    phoneForm->addRow(StateLabel);
    StateNote = Named(new QLabel(phoneGroup), "StateNote");
    StateNote->setTextFormat(Qt::PlainText);
    StateNote->setWordWrap(true);
    StateNote->hide();
    phoneForm->addRow(StateNote);

    auto* faultGroup = new QGroupBox(QStringLiteral("Fehler"), this);
    auto* faultForm = new QFormLayout(faultGroup);
    RefuseBlockBox = NumberBox(faultGroup, "RefuseBlockBox", "refuse", QStringLiteral("keiner"));
    faultForm->addRow(RowLabel(Label("refuse")), RefuseBlockBox);
    DropReplyBox = NumberBox(faultGroup, "DropReplyBox", "drop", QStringLiteral("keiner"));
    faultForm->addRow(RowLabel(Label("drop")), DropReplyBox);
    ShortIdentificationBox = Named(new QCheckBox(Label("shortid"), faultGroup), "ShortIdentificationBox");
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
    // ActionRole buttons raise neither accepted nor rejected, so a click on one does not close the
    // dialog by itself.
    SaveRamBtn = Named(buttons->addButton(QStringLiteral("RAM speichern..."), QDialogButtonBox::ActionRole), "SaveRamBtn");
    ResetPhoneBtn =
        Named(buttons->addButton(QStringLiteral("Telefon zurücksetzen"), QDialogButtonBox::ActionRole), "ResetPhoneBtn");
    ResetPhoneBtn->setToolTip(QStringLiteral("Macht das Telefon wie neu: %1").arg(ResetEffects));
    QuitBtn = Named(buttons->addButton(QStringLiteral("Server beenden"), QDialogButtonBox::ActionRole), "QuitBtn");
    QuitBtn->setVisible(Source->CanQuit());
    // accept is virtual, so this runs the dialog's own accept, which applies the changes first.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(SaveRamBtn, &QPushButton::clicked, this, &TTelephoneDialog::SaveRam);
    connect(ResetPhoneBtn, &QPushButton::clicked, this, &TTelephoneDialog::ResetPhone);
    connect(QuitBtn, &QPushButton::clicked, this, &TTelephoneDialog::AskQuit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lineGroup);
    layout->addWidget(phoneGroup);
    layout->addWidget(faultGroup);
    layout->addWidget(InputError);
    layout->addWidget(buttons);
    // The order matters: AddFields copies the box pointers, so the boxes must exist;
    // LoadFromTelephone goes through Fields and ends in KeepRoomForTexts, which measures the
    // layout. The timer starts last, after the first read.
    AddFields();
    LoadFromTelephone();
    connect(&PollTimer, &QTimer::timeout, this, &TTelephoneDialog::Poll);
    PollTimer.start(PollMs);
}

// Gives each entry a key, the box to focus on an error, a function that reads its text and one
// that shows a value. Both functions work on the text form used in the state, so a change is found
// by comparing strings. ApplyChanges checks the fields and lists the pairs in this order.
void TTelephoneDialog::AddFields()
{
    // value() gives plain digits even while the box shows a word for its lowest value: "keine" is
    // read as "0", and the suffix is left out.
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
        {QStringLiteral("type"), DeviceTypeEdit, [this] { return DeviceTypeEdit->text(); },
         [this](const QString& text) { DeviceTypeEdit->setText(text); }},
        {QStringLiteral("baud"), BaudBox, [this] { return BaudBox->currentText().trimmed(); },
         [this](const QString& text) {
             BaudBox->setCurrentText(text);
             // setCurrentText signals nothing when the text stays the same. At the first load the
             // box already shows "0", its first item, so a state with baud 0 would leave the note
             // blank without this call.
             ShowBaudNote();
         }},
        {QStringLiteral("timeout"), ReplyTimeoutBox, spin(ReplyTimeoutBox), showSpin(ReplyTimeoutBox)},
        {QStringLiteral("delay"), ReplyDelayBox, spin(ReplyDelayBox), showSpin(ReplyDelayBox)},
        {QStringLiteral("refuse"), RefuseBlockBox, spin(RefuseBlockBox), showSpin(RefuseBlockBox)},
        {QStringLiteral("drop"), DropReplyBox, spin(DropReplyBox), showSpin(DropReplyBox)},
        {QStringLiteral("shortid"), ShortIdentificationBox, check(ShortIdentificationBox), showCheck(ShortIdentificationBox)},
        {QStringLiteral("power"), PowerBox, check(PowerBox), showCheck(PowerBox)},
    };
}

// On failure the reason goes to the error line and nothing is returned, so callers keep the values
// they show.
std::optional<QMap<QString, QString>> TTelephoneDialog::ReadState()
{
    QString error;
    const std::optional<QString> state = Source->State(&error);
    if (!state) {
        ShowInputError(error);
        return std::nullopt;
    }
    QMap<QString, QString> values;
    for (const auto& [key, value] : QbpStateValues(*state))
        values.insert(key, value);
    return values;
}

// The settings the fields show.
QMap<QString, QString> TTelephoneDialog::Settings(const QMap<QString, QString>& state) const
{
    QMap<QString, QString> settings;
    // A key that the state lacks gets an empty text, so each result has the same keys and Follow
    // can compare two of them as a whole.
    for (const TField& field : Fields)
        settings.insert(field.Key, state.value(field.Key));
    return settings;
}

// What changes by itself: whether a program runs, who is connected and who
// holds which channel, the note on the kept telephone.
void TTelephoneDialog::ShowState(const QMap<QString, QString>& state)
{
    QStringList lines;
    lines << QStringLiteral("Programm gestartet: %1, Clients: %2")
                 .arg(state.value(QStringLiteral("running")) == QLatin1String("1") ? QStringLiteral("ja")
                                                                                    : QStringLiteral("nein"),
                      state.value(QStringLiteral("clients"), QStringLiteral("0")));
    std::map<QString, QString> values(state.toStdMap());
    for (const TQbpHolder& holder : ReadHolders(values))
        lines << QStringLiteral("Kanal %1: %2").arg(holder.Channel).arg(HolderText(holder));
    StateLabel->setText(lines.join(QLatin1Char('\n')));
    const QString note = state.value(QStringLiteral("note"));
    // Compared with the last note from the state, not with the label: the report ResetPhone puts
    // there is left standing by later polls until the state's note itself changes.
    if (note != ShownNote) {
        ShownNote = note;
        ShowStateNote(note);
    }
    if (Transcript)
        Transcript->ShowFileState(state);
    KeepRoomForTexts();
}

void TTelephoneDialog::LoadFromTelephone()
{
    const std::optional<QMap<QString, QString>> state = ReadState();
    if (!state)
        return;
    Shown = Settings(*state);
    for (const TField& field : Fields)
        field.Show(Shown.value(field.Key));
    // Takes away an earlier error. FollowTelephone does not, so a complaint about a typed value
    // outlasts the next poll.
    ShowInputError(QString());
    ShowState(*state);
}

void TTelephoneDialog::FollowTelephone()
{
    if (const std::optional<QMap<QString, QString>> state = ReadState())
        Follow(*state);
}

// Merges by three values: the last one read, the new one and the text in the box. If baud goes
// from 9600 to 19200, a box still at 9600 moves along, while one where the user typed 38400 keeps
// it.
void TTelephoneDialog::Follow(const QMap<QString, QString>& state)
{
    ShowState(state);
    const QMap<QString, QString> now = Settings(state);
    if (now == Shown)
        return;
    for (const TField& field : Fields) {
        const QString before = Shown.value(field.Key);
        if (now.value(field.Key) != before && field.Text() == before)
            field.Show(now.value(field.Key));
    }
    // Taken over for the edited fields too, so in that example OK compares 38400 with 19200 and
    // sends it.
    Shown = now;
}

void TTelephoneDialog::Poll()
{
    if (!Source->Polled()) {
        // Told of every change but the state that runs by itself.
        if (const std::optional<QMap<QString, QString>> state = ReadState())
            ShowState(*state);
        return;
    }
    FollowTelephone();
    if (Transcript)
        Transcript->Fetch();
}

// Checks all changed fields before sending anything, so one bad entry leaves the telephone as it
// was. The changes go out in a single Configure call, such as "baud=19200 power=1"; with no change
// the call is skipped and the state only read again.
bool TTelephoneDialog::ApplyChanges()
{
    QStringList pairs;
    for (const TField& field : Fields) {
        const QString text = field.Text();
        if (text == Shown.value(field.Key))
            continue;
        const TLineKey& key = *FindLineKey(field.Key);
        // The check boxes hold nothing but 0 or 1.
        if (key.Kind != TLineKey::Flag && !LineValueFits(key, text)) {
            ShowInputError(QStringLiteral("\"%1\" ist keine gültige Eingabe für \"%2\" (erlaubt: %3). "
                                          "Es wurde nichts übernommen.")
                               .arg(QuotedPiece(text), QString::fromUtf8(key.Label), QString::fromUtf8(key.Allowed)));
            field.Widget->setFocus();
            return false;
        }
        pairs << field.Key + QLatin1Char('=') + text;
    }
    QString error;
    if (!pairs.isEmpty() && !Source->Configure(pairs.join(QLatin1Char(' ')), &error)) {
        ShowInputError(error);
        return false;
    }
    LoadFromTelephone();
    return true;
}

// The dialog closes only if the changes went through; otherwise it stays open with the reason
// shown.
void TTelephoneDialog::accept()
{
    if (ApplyChanges())
        QDialog::accept();
}

void TTelephoneDialog::ShowInputError(const QString& text)
{
    InputError->setText(text);
    InputError->setVisible(!text.isEmpty());
    KeepRoomForTexts();
}

void TTelephoneDialog::ShowStateNote(const QString& note)
{
    StateNote->setText(note);
    StateNote->setVisible(!note.isEmpty());
    KeepRoomForTexts();
}

// A wrapped text (the error, the note) needs more height the narrower the
// dialog is. The dialog's least height follows it at every width, so that
// no part is squeezed below its own least height and none covers another.
void TTelephoneDialog::KeepRoomForTexts()
{
    QLayout* box = layout();
    if (!box)
        return;
    // Drops the layout's cached sizes, so that the texts are measured as they are now.
    box->invalidate();
    const int needed = box->hasHeightForWidth() ? box->minimumHeightForWidth(width()) : 0;
    // The larger of the height for the present width and the layout's plain minimum counts; 0
    // stands for a layout whose height does not depend on its width.
    setMinimumHeight(std::max(needed, box->totalMinimumSize().height()));
    // In a visible dialog this resize leads back here through resizeEvent; the width is unchanged,
    // so the same least height comes out and the loop ends.
    if (height() < minimumHeight())
        resize(width(), minimumHeight());
}

// As large as its parts ask, the transcript with the lines it shows at
// first: Qt would open a new window at most two thirds of the screen high,
// and at its least height that leaves no room for a text that comes.
void TTelephoneDialog::ShowAtOpeningSize()
{
    resize(sizeHint().expandedTo(minimumSize()));
}

void TTelephoneDialog::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, as when a minimised window returns.
    // Together with Opened this sets the size at the first show only, so later ones keep what the
    // user chose.
    if (!event->spontaneous() && !Opened) {
        Opened = true;
        ShowAtOpeningSize();
    }
    QDialog::showEvent(event);
}

void TTelephoneDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    KeepRoomForTexts();
}

void TTelephoneDialog::ResetPhone()
{
    if (!AskYesNo(this, QStringLiteral("Das K7-Telefon wie neu machen?\nDanach: %1.").arg(ResetEffects)))
        return;
    QString error;
    if (!Source->Reset(&error)) {
        QMessageBox::critical(this, QStringLiteral("Fehler"), error);
        return;
    }
    // Done before the report: reading the state can set a note of its own, which would otherwise
    // replace it.
    FollowTelephone();
    ShowStateNote(QStringLiteral("Das K7-Telefon ist zurückgesetzt: %1.").arg(ResetEffects));
}

void TTelephoneDialog::ShowBaudNote()
{
    bool number = false;
    // An empty or half-typed entry also converts to 0; number tells it from a real 0.
    const int speed = BaudBox->currentText().trimmed().toInt(&number);
    BaudNote->setText(number && speed == 0 ? QStringLiteral("ohne Leitungszeit") : QString());
}

// Ending the server ends the work of every program connected to it.
void TTelephoneDialog::AskQuit()
{
    // ConnectedClients may be unset, which counts as no client, and then QuitRequested goes out
    // without a question. The dialog itself ends nothing; it only emits the signal.
    const int clients = ConnectedClients ? ConnectedClients() : 0;
    if (clients > 0
        && !AskYesNo(this, (clients == 1 ? QStringLiteral("Mit dem QBP-Server ist noch 1 Programm verbunden.")
                                         : QStringLiteral("Mit dem QBP-Server sind noch %1 Programme verbunden.").arg(clients))
                               + QStringLiteral("\nServer trotzdem beenden?")))
        return;
    emit QuitRequested();
}

void TTelephoneDialog::MoveBeside(const QRect& window)
{
    const QScreen* screen = QGuiApplication::screenAt(window.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // PlaceBeside needs the size the dialog will open with, and showEvent would set that too late
    // for this.
    if (!isVisible())
        ShowAtOpeningSize();
    // A hidden dialog of 400 x 500 counts as 416 x 540; once visible, frameGeometry has the true
    // frame.
    const QSize outer = isVisible() ? frameGeometry().size() : size() + FrameAllowance;
    move(PlaceBeside(window, outer, screen->availableGeometry()));
}

// The RAM comes from wherever the telephone is, and goes to a file here.
void TTelephoneDialog::SaveRam()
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
    // Fetched only after a file is chosen, so cancelling costs no transfer and the image is no
    // older than the choice.
    std::optional<QByteArray> ram = Source->Ram(&error);
    if (ram && ram->size() != RamSize) {
        error = QStringLiteral("Das RAM des Telefons kam nicht ganz an (%1 von %2 Bytes)").arg(ram->size()).arg(RamSize);
        // An incomplete image is dropped here, so that it is not written, and an empty ram below
        // means that the text in error applies.
        ram.reset();
    }
    QString reason;
    if (!ram || !WriteRegularFile(fileName, *ram, &reason)) {
        QMessageBox::critical(this, QStringLiteral("Fehler"),
                              ram ? QStringLiteral("Das RAM kann nicht in \"%1\" geschrieben werden: %2").arg(fileName, reason)
                                  : error);
        return;
    }
    // Remembered only after a successful write; a cancelled or failed save leaves the old folder.
    ProgramSettings().setValue(RamFolderKey, QFileInfo(fileName).absolutePath());
}

void TTelephoneDialog::ShowTranscript()
{
    if (Transcript)
        return;
    Transcript = new TTranscriptView(*Source, this);
    auto* box = static_cast<QVBoxLayout*>(layout());
    // Goes in above the last item, the buttons: with the five items the constructor added, at
    // index 4. The stretch of 1 gives it the spare height. The cast holds because the constructor
    // sets a QVBoxLayout.
    box->insertWidget(box->count() - 1, Transcript, 1);
    if (const std::optional<QMap<QString, QString>> state = ReadState())
        Transcript->ShowFileState(*state);
    KeepRoomForTexts();
}
