#pragma once

#include <QDialog>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TK7Telephone;
class TTranscript;

// Where a dialog of that size goes beside a client's window on a screen's
// free area: right of it, else left, else below, else above; where none has
// room, on the side with the most, kept on the screen.
QPoint PlaceBeside(const QRect& window, const QSize& dialog, const QRect& screen);

// The server's own connection dialog: the line and the settings of the
// simulated telephone on it. While it is open it follows the telephone:
// a field the user has not changed shows what the telephone has now. OK
// applies the fields the user changed, or, when one of them does not hold a
// valid value, says so in the dialog and applies nothing. "RAM speichern..."
// writes the telephone's RAM to a file, in the folder used last; "Telefon
// zurücksetzen" makes it as new, after asking, and says so; "Server beenden"
// ends the server, after asking while clients are connected. However long its
// texts, no part of it covers another.
class TConnectDialog : public QDialog {
    Q_OBJECT
public:
    explicit TConnectDialog(TK7Telephone& telephone, QWidget* parent = nullptr);

    // Fills every field from the telephone's present settings.
    void LoadFromTelephone();
    // Fills the fields the user has not changed from the telephone's
    // present settings.
    void FollowTelephone();
    // Applies the fields the user changed; false, applying nothing and
    // showing why, when one of them does not hold a valid value.
    bool ApplyChanges();
    // OK: applies the changes, and closes only when they were applied.
    void accept() override;
    // What the user should know about the file that keeps the telephone.
    void ShowStateNote(const QString& note);
    // Shows the transcript of the line above the buttons.
    void AttachTranscript(TTranscript& transcript);
    // Moves the dialog beside the client's window, clear of it.
    void MoveBeside(const QRect& window);

    // How many clients are connected; asked when "Server beenden" is pressed.
    std::function<int()> ConnectedClients;

    QComboBox* LineBox = nullptr;
    QLineEdit* DeviceTypeEdit = nullptr;
    QComboBox* BaudBox = nullptr;
    QLabel* BaudNote = nullptr; // what the line speed in BaudBox means where it is special
    QSpinBox* ReplyDelayBox = nullptr;
    QSpinBox* ReplyTimeoutBox = nullptr;
    QSpinBox* RefuseBlockBox = nullptr;
    QSpinBox* DropReplyBox = nullptr;
    QCheckBox* ShortIdentificationBox = nullptr;
    QCheckBox* PowerBox = nullptr;
    QLabel* InputError = nullptr; // why OK applied nothing
    QLabel* StateNote = nullptr;
    QPushButton* SaveRamBtn = nullptr;
    QPushButton* ResetPhoneBtn = nullptr;
    QPushButton* QuitBtn = nullptr;

signals:
    void QuitRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A field by the key of its setting (as in TK7Telephone::Describe),
    // read and set as that setting's text.
    struct TField {
        QString Key;
        QString Label;   // as the dialog names it
        QString Allowed; // what it takes, for the message
        QWidget* Widget = nullptr;
        std::function<QString()> Text;
        std::function<void(const QString&)> Show;
    };

    void AddFields();
    void SaveRam();
    void ResetPhone();
    void AskQuit();
    void ShowBaudNote();
    void ShowInputError(const QString& text);
    void KeepRoomForTexts();
    void ShowAtOpeningSize();

    TK7Telephone& Telephone;
    std::vector<TField> Fields;
    QMap<QString, QString> Shown; // the telephone's settings the fields were last filled with
    bool Opened = false;
};
