#pragma once

#include <QDialog>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TTelephoneSource;
class TTranscriptView;

// Where a dialog of that size goes beside a client's window on a screen's
// free area: right of it, else left, else below, else above; where none has
// room, on the side with the most, kept on the screen.
QPoint PlaceBeside(const QRect& window, const QSize& dialog, const QRect& screen);

// The telephone's dialog: the line and the settings of the simulated
// telephone on it, its state (program started, clients, who holds which
// channel) and, once attached, the transcript of its line. The server shows
// it for its own telephone; the loader for one on another machine, fed
// through the protocol. While it is open it follows the telephone: a field
// the user has not changed shows what the telephone has now. OK applies the
// fields the user changed, or, when one of them does not hold a valid value,
// says so in the dialog and applies nothing. "RAM speichern..." writes the
// telephone's RAM to a file of this machine, in the folder used last;
// "Telefon zurücksetzen" makes it as new, after asking, and says so; "Server
// beenden", only in the server's own, ends the server, after asking while
// clients are connected. However long its texts, no part of it covers
// another.
class TTelephoneDialog : public QDialog {
    Q_OBJECT
public:
    // Takes the source as its child.
    explicit TTelephoneDialog(TTelephoneSource* source, QWidget* parent = nullptr);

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
    void ShowTranscript();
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
    QLabel* StateLabel = nullptr; // program, clients, holders
    TTranscriptView* Transcript = nullptr; // once shown
    QPushButton* SaveRamBtn = nullptr;
    QPushButton* ResetPhoneBtn = nullptr;
    QPushButton* QuitBtn = nullptr;

signals:
    void QuitRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // A field by the key of its setting (protocol/LineKeys.h), read and set
    // as that setting's text.
    struct TField {
        QString Key;
        QWidget* Widget = nullptr;
        std::function<QString()> Text;
        std::function<void(const QString&)> Show;
    };

    void AddFields();
    // The source's state; nothing, with the reason shown, when it fails.
    std::optional<QMap<QString, QString>> ReadState();
    QMap<QString, QString> Settings(const QMap<QString, QString>& state) const;
    void ShowState(const QMap<QString, QString>& state);
    void Follow(const QMap<QString, QString>& state);
    void Poll();
    void SaveRam();
    void ResetPhone();
    void AskQuit();
    void ShowBaudNote();
    void ShowInputError(const QString& text);
    void KeepRoomForTexts();
    void ShowAtOpeningSize();

    TTelephoneSource* Source;
    std::vector<TField> Fields;
    QMap<QString, QString> Shown; // the telephone's settings the fields were last filled with
    QString ShownNote;            // the source's note shown last
    bool Opened = false;
    // The state, and where changes are not told the fields and transcript,
    // are asked for every second.
    QTimer PollTimer;
};
