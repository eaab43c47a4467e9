#include "server/TranscriptView.h"

#include "server/RegularFile.h"
#include "server/Transcript.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int FileStateEveryMs = 1000;
// Lines the view shows at least, however small the dialog is made, and
// when the dialog opens. Between the two it gives its room to the dialog's
// texts (an input error, a note on the kept state) as they come.
constexpr int LeastShownLines = 4;
constexpr int OpeningShownLines = 8;

} // namespace

TTranscriptView::TTranscriptView(TTranscript& transcript, QWidget* parent)
    : QGroupBox(QStringLiteral("Mitschrift der Leitung"), parent), Transcript(transcript)
{
    setObjectName(QStringLiteral("TranscriptView"));
    LinesView = new QPlainTextEdit(this);
    LinesView->setObjectName(QStringLiteral("LinesView"));
    LinesView->setReadOnly(true);
    LinesView->setLineWrapMode(QPlainTextEdit::NoWrap);
    LinesView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    LinesView->setMaximumBlockCount(TTranscript::ViewLines);
    LinesView->setPlainText(Transcript.RecentLines().join(QLatin1Char('\n')));
    // The cursor on the newest line keeps it in view when the view is first
    // shown; the view follows new lines while its last one is in view.
    ShowNewestLine();
    // Its lines are wider than the view as a rule: the sideways bar takes room too.
    const auto viewHeight = [this](int lines) {
        return LinesView->fontMetrics().lineSpacing() * lines + 2 * LinesView->frameWidth()
            + int(2 * LinesView->document()->documentMargin()) + LinesView->horizontalScrollBar()->sizeHint().height();
    };
    LinesView->setMinimumHeight(viewHeight(LeastShownLines));
    OpeningHeight = viewHeight(OpeningShownLines);
    FileStateLabel = new QLabel(this);
    FileStateLabel->setObjectName(QStringLiteral("FileStateLabel"));
    FileStateLabel->setTextFormat(Qt::PlainText);
    SaveTranscriptBtn = new QPushButton(QStringLiteral("Mitschrift speichern..."), this);
    SaveTranscriptBtn->setObjectName(QStringLiteral("SaveTranscriptBtn"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FileStateLabel, 1);
    bottom->addWidget(SaveTranscriptBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LinesView, 1);
    layout->addLayout(bottom);

    connect(&Transcript, &TTranscript::Recorded, this,
            [this] { LinesView->appendPlainText(FormatTranscriptLine(Transcript.Recent().back())); });
    connect(SaveTranscriptBtn, &QPushButton::clicked, this, &TTranscriptView::Save);
    connect(&FileStateTimer, &QTimer::timeout, this, &TTranscriptView::ShowFileState);
    FileStateTimer.start(FileStateEveryMs);
    ShowFileState();
}

QSize TTranscriptView::sizeHint() const
{
    const QSize hint = QGroupBox::sizeHint();
    return {hint.width(), hint.height() - LinesView->sizeHint().height() + std::max(LinesView->sizeHint().height(), OpeningHeight)};
}

void TTranscriptView::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    // Shown again, it opens at the newest line as it did the first time.
    ShowNewestLine();
}

// The view at its bottom, the cursor at the start of the last line: the view
// shows the line's beginning, not its end far to the right.
void TTranscriptView::ShowNewestLine()
{
    LinesView->setTextCursor(QTextCursor(LinesView->document()->lastBlock()));
    LinesView->ensureCursorVisible();
    QScrollBar* bar = LinesView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TTranscriptView::ShowFileState()
{
    QString text;
    if (!Transcript.WritesFile())
        text = QStringLiteral("Keine Mitschrift-Datei (qbp-server --transcript DATEI)");
    else if (const std::uint64_t dropped = Transcript.DroppedLines(); dropped > 0)
        text = QStringLiteral("%1 Zeilen nicht in die Datei geschrieben").arg(dropped);
    else
        text = QStringLiteral("Jede Zeile geht in die Datei");
    FileStateLabel->setText(text);
}

bool TTranscriptView::SaveLines(const QString& fileName, QString* error) const
{
    QByteArray text;
    for (const QString& line : Transcript.RecentLines())
        text += line.toUtf8() + '\n';
    QString reason;
    if (!WriteRegularFile(fileName, text, &reason)) {
        *error = QStringLiteral("Die Mitschrift kann nicht in \"%1\" geschrieben werden: %2").arg(fileName, reason);
        return false;
    }
    return true;
}

void TTranscriptView::Save()
{
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("Mitschrift speichern"), QString(),
                                                          QStringLiteral("Textdateien (*.txt);;Alle Dateien (*)"));
    if (fileName.isEmpty())
        return;
    QString error;
    if (!SaveLines(fileName, &error))
        QMessageBox::critical(this, QStringLiteral("Fehler"), error);
}
