// The page "Frequenzberechnung": its controls, the divider calculator that
// converts between receive frequency and the N and A dividers when the focus
// leaves a field, and the Enter key that moves on to the next field.

#include "app/FrqCalcSheet.h"

#include "app/Named.h"
#include "app/TypedLengthValidator.h"
#include "app/WholeNumbers.h"
#include "device/Conversation.h"
#include "rules/DividerCalc.h"
#include "rules/NumberFormat.h"
#include "rules/NumberRead.h"
#include "ui/ErrorReport.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>
#include <algorithm>
#include <stdexcept>

namespace {

constexpr int ButtonDesignTop = 122; // the buttons, which rise in a shorter window

// The formula line: the lowest control above the buttons in their columns,
// which the buttons rising with a shorter window must not reach.
constexpr int DescrLabelLeft = 168;
constexpr int DescrLabelTop = 64;
constexpr int ButtonsBelowFormula = 4;
const char* const FormulaText = "Gesamtteiler = (Empfangsfrequenz - 45MHz) / 12,5kHz = N * P + A";
// Right edge of the rightmost control (NTeilerEdit), and the room the page
// keeps right of its widest one.
constexpr int NTeilerEditWidth = 64;
constexpr int ControlsDesignRight = 440 + NTeilerEditWidth;
constexpr int PageRightMargin = 8;

constexpr QChar EnterKey = QLatin1Char('\r');

// The user's decimal separator (QLocale() is the system's unless a default was set).
QString DecimalSeparator()
{
    return QLocale().decimalPoint();
}

// A number of the design written with the user's decimal separator, so that
// the program reads its own start values back on every desktop.
QString DesignNumber(const char* text)
{
    return QString::fromLatin1(text).replace(QLatin1Char(','), DecimalSeparator());
}

QFont FieldFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(15);
    font.setBold(true);
    return font;
}

// The character a key press types, as the edit fields' key handlers see it;
// null for keys that type nothing.
QChar TypedCharacter(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return EnterKey;
    const QString text = event->text();
    return text.isEmpty() ? QChar() : text.front();
}

// Focus that leaves because another window or a popup became active stays
// within the field as far as the user is concerned.
bool LeavesTheField(const QFocusEvent* event)
{
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return false;
    default:
        return true;
    }
}

} // namespace

TFrqCalcSheet::TFrqCalcSheet(TConversation& conversation, QWidget* parent)
    : QWidget(parent)
    , Conversation(conversation)
{
    setObjectName(QStringLiteral("FrqCalcSheet"));
    // Wide enough to show all of the page, whether its controls are made yet or not.
    setMinimumWidth(
        std::max(ControlsDesignRight, DescrLabelLeft + fontMetrics().horizontalAdvance(QLatin1String(FormulaText)))
        + PageRightMargin);
}

template <class F>
void TFrqCalcSheet::Guarded(F&& handler)
{
    RunReported(handler, [this](const QString& message) { emit Failed(message); });
}

void TFrqCalcSheet::BuildControls()
{
    if (RxFreqEdit)
        return;

    auto label = [this](const char* name, const char* text, int x, int y) {
        auto* l = Named(new QLabel(QString::fromUtf8(text), this), name);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    auto output = [this](const char* name, const QString& text, int x, int y, int w, int h) {
        auto* l = Named(new QLabel(text, this), name);
        l->setFont(FieldFont());
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        l->setGeometry(x, y, w, h);
        return l;
    };
    auto edit = [this](const char* name, const QString& text, int x, int y, int w, int typed) {
        auto* e = Named(new QLineEdit(text, this), name);
        e->setFont(FieldFont());
        e->setGeometry(x, y, w, 25);
        e->setTextMargins(0, 0, 0, 0);
        e->setValidator(new TTypedLengthValidator(e, typed));
        return e;
    };
    auto button = [this](const char* name, const char* text, int x, int y) {
        auto* b = Named(new QPushButton(QString::fromUtf8(text), this), name);
        b->setGeometry(x, y, 89, 26);
        return b;
    };

    // The number controls are wider than the design's, to the left where
    // their numbers are right-aligned: the frequencies show nine characters,
    // the total nine, N six and A and the power three in the full size. The
    // widest numbers (a total divider near the ends of its 32 bits) are shown
    // whole in a smaller size.
    RxFrqLabel = label("RxFrqLabel", "Empfangsfrequenz", 16, 16);
    RxFreqEdit = edit("RxFreqEdit", DesignNumber("430,000"), 16, 32, 96, 8);
    TxFrqLabel = label("TxFrqLabel", "Sendefrequenz", 128, 16);
    TXFrqOutLabel = output("TXFrqOutLabel", DesignNumber("440,0000"), 115, 36, 86, 18);
    OszLabel = label("OszLabel", "Oszillatorfrequenz", 208, 16);
    OsZOut = output("OsZOut", DesignNumber("385,000"), 204, 36, 85, 16);
    Label1 = label("Label1", "Gesamtteiler", 320, 16);
    GesTeilerOut = output("GesTeilerOut", QStringLiteral("0"), 292, 36, 88, 13);
    ATeilerLabel = label("ATeilerLabel", "A-Teiler", 392, 16);
    ATeilerEdit = edit("ATeilerEdit", QStringLiteral("000"), 392, 32, 36, 3);
    NTeilerLabel = label("NTeilerLabel", "N-Teiler", 440, 16);
    NTeilerEdit = edit("NTeilerEdit", QStringLiteral("0000"), 440, 32, NTeilerEditWidth, 4);
    DescrLabel = label("DescrLabel", FormulaText, DescrLabelLeft, DescrLabelTop);
    PAPowerLabel = label("PAPowerLabel", "Ausgangsleistung PA:", 232, 96);
    TXPowerEdit = edit("TXPowerEdit", QStringLiteral("1"), 344, 88, 36, 3);
    for (QLabel* output : {TXFrqOutLabel, OsZOut, GesTeilerOut})
        KeepNumberWhole(output);
    for (QLineEdit* field : {RxFreqEdit, ATeilerEdit, NTeilerEdit})
        KeepNumberWhole(field);
    RxFreqBtn = button("RxFreqBtn", "Auslesen", 16, ButtonDesignTop);
    RxFreqBtn->setEnabled(false);
    SendFreqBtn = button("SendFreqBtn", "Einstellen", 120, ButtonDesignTop);
    TXEinAusBtn = button("TXEinAusBtn", "Sender ein", 392, ButtonDesignTop);

    QWidget::setTabOrder(RxFreqEdit, ATeilerEdit);
    QWidget::setTabOrder(ATeilerEdit, NTeilerEdit);
    QWidget::setTabOrder(NTeilerEdit, RxFreqBtn);
    QWidget::setTabOrder(RxFreqBtn, SendFreqBtn);
    QWidget::setTabOrder(SendFreqBtn, TXEinAusBtn);
    QWidget::setTabOrder(TXEinAusBtn, TXPowerEdit);
    ShowTransmitterState();

    connect(SendFreqBtn, &QAbstractButton::clicked, this, [this] { Guarded([this] { SendFreqBtnClick(); }); });
    connect(TXEinAusBtn, &QAbstractButton::clicked, this, [this] { Guarded([this] { TXEinAusBtnClick(); }); });
    connect(&Conversation, &TConversation::TransmitterChanged, this, &TFrqCalcSheet::ShowTransmitterState);
    for (QLineEdit* edit : {RxFreqEdit, ATeilerEdit, NTeilerEdit, TXPowerEdit})
        edit->installEventFilter(this);
    // Made on a page already shown, they must be shown themselves.
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->show();
    // The switch to the empty page gave the focus to the page itself when it
    // was on the other page; it goes on to the first field, as it would have.
    if (hasFocus())
        RxFreqEdit->setFocus();
}

void TFrqCalcSheet::PlaceButtons(int windowTallerBy)
{
    if (!RxFreqBtn)
        return;
    for (QPushButton* button : {RxFreqBtn, SendFreqBtn, TXEinAusBtn})
        button->move(button->x(), ButtonDesignTop + std::min(windowTallerBy, 0));
}

int TFrqCalcSheet::ButtonsMayRise() const
{
    return ButtonDesignTop - (DescrLabelTop + fontMetrics().height() + ButtonsBelowFormula);
}

// The edit fields: their focus leaving and the keys typed in them reach the
// handlers here, each under the general error report.
bool TFrqCalcSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && !ConvertedByEnter && LeavesTheField(static_cast<QFocusEvent*>(event))) {
        if (watched == RxFreqEdit)
            Guarded([this] { RxFreqEditExit(); });
        else if (watched == ATeilerEdit || watched == NTeilerEdit)
            Guarded([this] { NTeilerEditExit(); });
    } else if (event->type() == QEvent::KeyPress) {
        QChar key = TypedCharacter(static_cast<QKeyEvent*>(event));
        if (key.isNull())
            return false;
        if (watched == RxFreqEdit)
            Guarded([this, &key] { RxFreqEditKeyPress(key); });
        else if (watched == ATeilerEdit)
            Guarded([this, &key] { ATeilerEditKeyPress(key); });
        else if (watched == NTeilerEdit)
            Guarded([this, &key] { NTeilerEditKeyPress(key); });
        else if (watched == TXPowerEdit)
            Guarded([this, &key] { TXPowerEditKeyPress(key); });
        return key.isNull();
    }
    return QWidget::eventFilter(watched, event);
}

void TFrqCalcSheet::RxFreqEditExit()
{
    const QString separator = DecimalSeparator();
    const QString text = RxFreqEdit->text();
    const auto dividers = DividersFromRx(ReadFloat(text, separator));
    if (!dividers)
        throw std::runtime_error(
            QStringLiteral("Die Empfangsfrequenz '%1' ergibt einen Gesamtteiler außerhalb des 32-Bit-Bereichs")
                .arg(text)
                .toStdString());

    TXFrqOutLabel->setText(FormatFixed4(static_cast<double>(dividers->Tx), separator));
    OsZOut->setText(FormatFixed4(static_cast<double>(dividers->Oscillator), separator));
    GesTeilerOut->setText(FormatInteger(dividers->Total, 6));
    ATeilerEdit->setText(FormatInteger(dividers->A, 3));
    NTeilerEdit->setText(FormatInteger(dividers->N, 4));
}

void TFrqCalcSheet::NTeilerEditExit()
{
    const std::int32_t n = ReadInteger(NTeilerEdit->text());
    const std::int32_t a = ReadInteger(ATeilerEdit->text());
    const TDividerFrequencies frequencies = FrequenciesFromDividers(n, a);

    if (frequencies.DividersRewritten) {
        ATeilerEdit->setText(FormatInteger(frequencies.A, 3));
        NTeilerEdit->setText(FormatInteger(frequencies.N, 4));
    }
    const QString separator = DecimalSeparator();
    GesTeilerOut->setText(FormatInteger(frequencies.Total, 6));
    OsZOut->setText(FormatFixed4(frequencies.Oscillator, separator));
    TXFrqOutLabel->setText(FormatFixed4(static_cast<double>(frequencies.Tx), separator));
    RxFreqEdit->setText(FormatFixed4(static_cast<double>(frequencies.Rx), separator));
}

// The conversion runs here rather than on the focus change, so that its
// error ends the chain: the focus stays in the field and no status text
// follows.
void TFrqCalcSheet::EnterMovesTo(QChar& Key, void (TFrqCalcSheet::*convert)(), QLineEdit* next, const QString& status)
{
    if (Key != EnterKey)
        return;
    Key = QChar();
    (this->*convert)();
    const QScopedValueRollback converted(ConvertedByEnter, true);
    next->setFocus();
    emit Status(status);
}

void TFrqCalcSheet::RxFreqEditKeyPress(QChar& Key)
{
    EnterMovesTo(Key, &TFrqCalcSheet::RxFreqEditExit, ATeilerEdit,
                 QStringLiteral("Einstellung des A-Teilers (Anteil mit Vorteiler 65)"));
}

void TFrqCalcSheet::ATeilerEditKeyPress(QChar& Key)
{
    EnterMovesTo(Key, &TFrqCalcSheet::NTeilerEditExit, NTeilerEdit,
                 QStringLiteral("Einstellung des N-Teilers (Anteil mit Vorteiler 64)"));
}

void TFrqCalcSheet::NTeilerEditKeyPress(QChar& Key)
{
    EnterMovesTo(Key, &TFrqCalcSheet::NTeilerEditExit, RxFreqEdit, QStringLiteral("Einstellung der Empfangsfrequenz"));
}
