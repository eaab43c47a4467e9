#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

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
// simulated telephone on it. OK applies the fields; "RAM speichern..."
// writes the telephone's RAM to a file; "Server beenden" ends the server,
// after asking while clients are connected.
class TConnectDialog : public QDialog {
    Q_OBJECT
public:
    explicit TConnectDialog(TK7Telephone& telephone, QWidget* parent = nullptr);

    // Fills the fields from the telephone's present settings.
    void LoadFromTelephone();
    // Applies the fields to the telephone.
    void ApplyToTelephone();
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
    QPushButton* SaveRamBtn = nullptr;
    QPushButton* QuitBtn = nullptr;

signals:
    void QuitRequested();

private:
    void SaveRam();
    void AskQuit();
    void ShowBaudNote();

    TK7Telephone& Telephone;
};
