#pragma once

#include <QGroupBox>
#include <QTimer>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TTranscript;

// The transcript in the server's dialog: its last lines, live, how many lines
// its file did not get, and a button that saves the lines shown. It opens at
// the newest line and follows new ones while the user has not scrolled up;
// its lines take the room the dialog grows by.
class TTranscriptView : public QGroupBox {
    Q_OBJECT
public:
    explicit TTranscriptView(TTranscript& transcript, QWidget* parent = nullptr);

    // Writes the lines kept to the file; false, with the reason, when it fails.
    bool SaveLines(const QString& fileName, QString* error) const;

    QPlainTextEdit* LinesView = nullptr;
    QLabel* FileStateLabel = nullptr;
    QPushButton* SaveTranscriptBtn = nullptr;

    // As high as its lines need when the dialog opens.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Save();
    void ShowFileState();
    void ShowNewestLine();

    TTranscript& Transcript;
    int OpeningHeight = 0;
    // The file's writer counts dropped lines on its own time.
    QTimer FileStateTimer;
};
