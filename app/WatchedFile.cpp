// The shown program file followed on disk: a new build is loaded as F5 does
// while "Datei beobachten" is checked; otherwise the status line says that
// the file has changed. What goes wrong with the file on the way is said in
// the status line, never in a box: it may happen many times while the user
// is busy elsewhere.

#include "app/K7MemLoad.h"

#include "rules/ErrorText.h"
#include "rules/ProgramImage.h"
#include "rules/ProgramPath.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <utility>

namespace {

// Calls back once the widget is hidden or gone: a modal box has been answered.
class TWhenHidden : public QObject {
public:
    TWhenHidden(QWidget* widget, QObject* context, std::function<void()> then)
        : QObject(widget), Context(context), Then(std::move(then))
    {
        widget->installEventFilter(this);
    }

    ~TWhenHidden() override { CallBack(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            watched->removeEventFilter(this);
            CallBack();
        }
        return false;
    }

private:
    // After the box's own handling of its answer, from the event loop.
    void CallBack()
    {
        if (Then && Context)
            QTimer::singleShot(0, Context, std::exchange(Then, {}));
    }

    QPointer<QObject> Context;
    std::function<void()> Then;
};

} // namespace

// The watch comes with the first file shown: a window that never shows one
// spends nothing on it.
void TK7MemLoaderFm::WatchShownFile(const TFileLook& read)
{
    if (!ProgramWatch) {
        ProgramWatch = new TFileWatch(this);
        ProgramWatch->setObjectName(QStringLiteral("ProgramWatch"));
        connect(ProgramWatch, &TFileWatch::Changed, this, [this] { Guarded([this] { ShownFileChanged(); }); });
        connect(ProgramWatch, &TFileWatch::FolderGone, this,
                [this](const QString& folder) { SetStatus(ErrorReportText(WatchedFolderGoneText(folder))); });
        // What the telephone holds whole: the image of the last upload that
        // ended done; an upload that sent blocks and ended otherwise leaves
        // a part of another.
        connect(Conversation, &TConversation::Ended, this, [this](const TWorkEnd& end) {
            if (end.WorkKind != TWorkKind::Upload)
                return;
            if (end.Kind == TWorkEnd::Done)
                LoadedWhole = ProgramBlock->Data;
            else if (Conversation->ProgramHeld() == TProgramHeld::Part)
                LoadedWhole.clear();
        });
    }
    // A folder that cannot be watched leaves the file unwatched; F5 still loads it.
    QString error;
    if (!ProgramWatch->Watch(ShownProgramFile, read, &error))
        SetStatus(ErrorReportText(error));
}

void TK7MemLoaderFm::ShownFileChanged()
{
    // Changed again since it settled: the watch reports that build once it is complete.
    if (LookAt(ShownProgramFile) != ProgramWatch->Settled())
        return;
    QString error;
    const std::optional<TByteArray> bytes = ReadImageFile(ShownProgramFile, ProgramBaseAddress, &error);
    // Vanished, a folder in its place, no permission: the status line says
    // it, and the watch goes on for the next build.
    if (!bytes) {
        SetStatus(ErrorReportText(error));
        return;
    }
    if (!DateiBeobachtenMnu->isChecked()) {
        if (*bytes != ProgramBlock->Data)
            SetStatus(QStringLiteral("Die Datei \"%1\" wurde auf dem Datenträger geändert. F5 lädt sie.")
                          .arg(FileNameOfPath(ShownProgramFile)));
        return;
    }
    if (!bytes->empty() && *bytes == LoadedWhole && !Conversation->UploadUnderWay()) {
        SetStatus(UnchangedProgramText());
        return;
    }
    // F5 waits while a box is up; so does a new build, and only the newest.
    if (QWidget* box = QApplication::activeModalWidget()) {
        if (!ShownFileChangeWaits) {
            ShownFileChangeWaits = true;
            new TWhenHidden(box, this, [this] {
                ShownFileChangeWaits = false;
                Guarded([this] { ShownFileChanged(); });
            });
        }
        return;
    }
    ReloadBtnClick();
}
