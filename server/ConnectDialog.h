#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TK7Telephone;
class TTranscript;

// The server's own connection dialog: the line and the settings of the
// simulated telephone on it. OK applies the fields; "RAM speichern..."
// writes the telephone's RAM to a file; "Server beenden" ends the server.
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

    QComboBox* LineBox = nullptr;
    QLineEdit* DeviceTypeEdit = nullptr;
    QComboBox* BaudBox = nullptr;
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

    TK7Telephone& Telephone;
};
