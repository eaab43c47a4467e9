#pragma once

#include <QGroupBox>
#include <QMap>
#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TTelephoneSource;

// The transcript in the telephone's dialog: its last lines (ViewLines),
// live, how many lines its file did not get, and a button that saves the
// lines shown. It opens at the newest line and follows new ones while the
// user has not scrolled up; its lines take the room the dialog grows by.
class TTranscriptView : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int ViewLines = 500;

    explicit TTranscriptView(TTelephoneSource& source, QWidget* parent = nullptr);

    // Writes the lines shown to the file; false, with the reason, when it fails.
    bool SaveLines(const QString& fileName, QString* error) const;
    // Takes the lines the transcript has gained.
    void Fetch();
    // Whether the server's transcript goes to a file, and how many lines
    // that file missed, from the state's lines.
    void ShowFileState(const QMap<QString, QString>& state);

    QPlainTextEdit* LinesView = nullptr;
    QLabel* FileStateLabel = nullptr;
    QPushButton* SaveTranscriptBtn = nullptr;

    // As high as its lines need when the dialog opens.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Save();
    void ShowNewestLine();

    TTelephoneSource& Source;
    std::uint64_t Seen = 0; // lines of the transcript taken
    int OpeningHeight = 0;
};
