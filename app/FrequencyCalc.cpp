// The divider calculator on the page "Frequenzberechnung": converting between
// receive frequency and the N and A dividers when the focus leaves a field,
// and the Enter key that moves on to the next field.

#include "rules/DividerCalc.h"
#include "app/K7MemLoad.h"
#include "rules/NumberFormat.h"
#include "rules/NumberRead.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScopedValueRollback>
#include <stdexcept>

namespace {

constexpr QChar EnterKey = QLatin1Char('\r');

// The user's decimal separator (QLocale() is the system's unless a default was set).
QString DecimalSeparator()
{
    return QLocale().decimalPoint();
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

// The edit fields of the page: their focus leaving and the keys typed in them
// reach the handlers here, each under the general error report.
bool TK7MemLoaderFm::eventFilter(QObject* watched, QEvent* event)
{
    if (Destroyed)
        return QWidget::eventFilter(watched, event);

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

void TK7MemLoaderFm::RxFreqEditExit()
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

void TK7MemLoaderFm::NTeilerEditExit()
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

// The Enter-key chain: Enter converts the field it leaves, moves on to the
// next field and names what that field sets. The conversion runs here rather
// than on the focus change, so that its error ends the chain: the focus stays
// in the field and no status text follows.
void TK7MemLoaderFm::EnterMovesTo(QChar& Key, void (TK7MemLoaderFm::*convert)(), QLineEdit* next,
                                  const QString& status)
{
    if (Key != EnterKey)
        return;
    Key = QChar();
    (this->*convert)();
    const QScopedValueRollback converted(ConvertedByEnter, true);
    next->setFocus();
    SetStatus(status);
}

void TK7MemLoaderFm::RxFreqEditKeyPress(QChar& Key)
{
    EnterMovesTo(Key, &TK7MemLoaderFm::RxFreqEditExit, ATeilerEdit,
                 QStringLiteral("Einstellung des A-Teilers (Anteil mit Vorteiler 65)"));
}

void TK7MemLoaderFm::ATeilerEditKeyPress(QChar& Key)
{
    EnterMovesTo(Key, &TK7MemLoaderFm::NTeilerEditExit, NTeilerEdit,
                 QStringLiteral("Einstellung des N-Teilers (Anteil mit Vorteiler 64)"));
}

void TK7MemLoaderFm::NTeilerEditKeyPress(QChar& Key)
{
    EnterMovesTo(Key, &TK7MemLoaderFm::NTeilerEditExit, RxFreqEdit, QStringLiteral("Einstellung der Empfangsfrequenz"));
}
