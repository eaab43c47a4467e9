#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TConversation;

// The page "Frequenzberechnung": the divider calculator, which converts
// between receive frequency and the N and A dividers when the focus leaves a
// field (Enter moves on to the next one), and the radio test commands, which
// the conversation with the telephone sends on channel 3.
class TFrqCalcSheet : public QWidget {
    Q_OBJECT
public:
    TFrqCalcSheet(TConversation& conversation, QWidget* parent);

    // The controls come when the page is first shown: none of them is seen
    // before, and their fields and fonts would cost every start.
    void BuildControls();
    // The buttons stand where the design has them, and in a window shorter
    // than its design rise by what it is shorter, so that they stay on the
    // page; a taller window leaves the page as designed.
    void PlaceButtons(int windowTallerBy);
    // How far the buttons may rise above their design place before they
    // would reach the formula line.
    int ButtonsMayRise() const;

signals:
    // A text for the status line.
    void Status(const QString& text);
    // A handler of the page failed with this text, for the general error report.
    void Failed(const QString& message);

private:
    // Runs a handler under the general error report.
    template <class F>
    void Guarded(F&& handler);

    // The divider calculator (FrqCalcSheet.cpp). Key is the character typed;
    // a handler that uses it sets it to null.
    void RxFreqEditExit();
    void NTeilerEditExit();
    void RxFreqEditKeyPress(QChar& Key);
    void ATeilerEditKeyPress(QChar& Key);
    void NTeilerEditKeyPress(QChar& Key);
    // The Enter-key chain: Enter converts the field it leaves and moves on.
    void EnterMovesTo(QChar& Key, void (TFrqCalcSheet::*convert)(), QLineEdit* next, const QString& status);
    bool ConvertedByEnter = false; // the field that Enter leaves is converted already

    // The radio test commands (RadioCommands.cpp).
    void TXPowerEditKeyPress(QChar& Key);
    void SendFreqBtnClick();
    void TXEinAusBtnClick();
    void ShowTransmitterState();

    TConversation& Conversation;

    // Components, each with its name as objectName().
    QLabel* RxFrqLabel = nullptr;
    QLineEdit* RxFreqEdit = nullptr;
    QLabel* TxFrqLabel = nullptr;
    QLabel* TXFrqOutLabel = nullptr;
    QLabel* OszLabel = nullptr;
    QLabel* OsZOut = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* GesTeilerOut = nullptr;
    QLabel* ATeilerLabel = nullptr;
    QLineEdit* ATeilerEdit = nullptr;
    QLabel* NTeilerLabel = nullptr;
    QLineEdit* NTeilerEdit = nullptr;
    QLabel* DescrLabel = nullptr;
    QLabel* PAPowerLabel = nullptr;
    QLineEdit* TXPowerEdit = nullptr;
    QPushButton* RxFreqBtn = nullptr;
    QPushButton* SendFreqBtn = nullptr;
    QPushButton* TXEinAusBtn = nullptr;

protected:
    // Focus leaving and keys typed in the edit fields, to their handlers.
    bool eventFilter(QObject* watched, QEvent* event) override;
};
