#include "phone/TranscriptView.h"

#include "phone/TelephoneSource.h"
#include "rules/RegularFile.h"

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

// Calls that one fetch makes at most: each gives what fits a frame.
constexpr int MostCallsAtOnce = 16;
// Lines the view shows at least, however small the dialog is made, and
// when the dialog opens. Between the two it gives its room to the dialog's
// texts (an input error, a note on the kept state) as they come.
constexpr int LeastShownLines = 4;
constexpr int OpeningShownLines = 8;

} // namespace

TTranscriptView::TTranscriptView(TTelephoneSource& source, QWidget* parent)
    : QGroupBox(QStringLiteral("Mitschrift der Leitung"), parent), Source(source)
{
    setObjectName(QStringLiteral("TranscriptView"));
    LinesView = new QPlainTextEdit(this);
    LinesView->setObjectName(QStringLiteral("LinesView"));
    LinesView->setReadOnly(true);
    LinesView->setLineWrapMode(QPlainTextEdit::NoWrap);
    LinesView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    LinesView->setMaximumBlockCount(ViewLines);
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

    connect(&Source, &TTelephoneSource::TranscriptGrew, this, &TTranscriptView::Fetch);
    connect(SaveTranscriptBtn, &QPushButton::clicked, this, &TTranscriptView::Save);
    Fetch();
    // The cursor on the newest line keeps it in view when the view is first
    // shown; the view follows new lines while its last one is in view.
    ShowNewestLine();
}

void TTranscriptView::Fetch()
{
    for (int call = 0; call < MostCallsAtOnce; ++call) {
        std::uint64_t all = 0;
        QString error;
        const QStringList lines = Source.TranscriptLines(Seen, &all, &error);
        if (!error.isEmpty()) {
            FileStateLabel->setText(error);
            return;
        }
        for (const QString& line : lines)
            LinesView->appendPlainText(line);
        if (lines.isEmpty() || Seen >= all)
            return;
    }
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

void TTranscriptView::ShowFileState(const QMap<QString, QString>& state)
{
    QString text;
    if (state.value(QStringLiteral("transcriptfile")) != QLatin1String("1"))
        text = QStringLiteral("Keine Mitschrift-Datei (qbp-server --transcript DATEI)");
    else if (const QString dropped = state.value(QStringLiteral("transcriptdropped")); dropped.toULongLong() > 0)
        text = QStringLiteral("%1 Zeilen nicht in die Datei geschrieben").arg(dropped);
    else
        text = QStringLiteral("Jede Zeile geht in die Datei");
    FileStateLabel->setText(text);
}

bool TTranscriptView::SaveLines(const QString& fileName, QString* error) const
{
    QByteArray text = LinesView->toPlainText().toUtf8();
    if (!text.isEmpty())
        text += '\n';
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
