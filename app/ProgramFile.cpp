// Opening a program file: the dialog, loading into the program block, the
// caption above the dump and the checks of size and identifier. Every way a
// file comes in (the dialog, F5, the recent list, a drop, the command line)
// ends in LoadProgramFile.

#include "app/K7MemLoad.h"

#include "app/ElidedLabel.h"
#include "ui/ErrorReport.h"
#include "ui/MessageBoxes.h"
#include "rules/ProgramImage.h"
#include "rules/ProgramPath.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

const QString OpeningText = QStringLiteral("Öffnen einer SK7-Binärdatei...");

// The one local file of a drag, else nothing.
QString DraggedProgramFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return {};
    return urls.constFirst().toLocalFile();
}

} // namespace

void TK7MemLoaderFm::BuildOpenMnu()
{
    OpenMnu = new QMenu(this);
    OpenMnu->setObjectName(QStringLiteral("OpenMnu"));
    OpenMnu->setToolTipsVisible(true);
    for (int i = 1; i <= MaxRecentFiles; ++i) {
        auto* item = new QAction(OpenMnu);
        item->setObjectName(QStringLiteral("RecentFileMnu%1").arg(i));
        connect(item, &QAction::triggered, this,
                [this, item] { Guarded([this, item] { OpenRecentFile(item->data().toString()); }); });
        OpenMnu->addAction(item);
        RecentFileMnu << item;
    }
    OpenMnu->addSeparator();
    StartNachLadenMnu = OpenMnu->addAction(QStringLiteral("Nach dem Laden starten"));
    StartNachLadenMnu->setObjectName(QStringLiteral("StartNachLadenMnu"));
    StartNachLadenMnu->setCheckable(true);
    DateiBeobachtenMnu = OpenMnu->addAction(QStringLiteral("Datei beobachten"));
    DateiBeobachtenMnu->setObjectName(QStringLiteral("DateiBeobachtenMnu"));
    DateiBeobachtenMnu->setCheckable(true);
    DateiBeobachtenMnu->setToolTip(
        QStringLiteral("Lädt die angezeigte SK7-Binärdatei wie F5, sobald sie neu gespeichert ist"));
    OpenMnuBtn->setMenu(OpenMnu);
    connect(OpenMnu, &QMenu::aboutToShow, this, [this] { Guarded([this] { ElideRecentFiles(); }); });
    ShowRecentFiles();
}

namespace {

// An entry's text: numbered, its "&" shown as it is, not taken as an access key.
QString RecentEntryText(int number, QString shownPath)
{
    shownPath.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(number).arg(shownPath);
}

} // namespace

// The recent list's entries in OpenMnu: the full path, numbered, whole in the
// entry's hint; ElideRecentFiles shortens a long one when the menu opens.
void TK7MemLoaderFm::ShowRecentFiles()
{
    for (int i = 0; i < RecentFileMnu.size(); ++i) {
        QAction* item = RecentFileMnu.at(i);
        const bool used = i < RecentFiles.size();
        const QString path = used ? RecentFiles.at(i) : QString();
        item->setData(path);
        item->setToolTip(path);
        item->setEnabled(used);
        // Without entries the first one says so, greyed.
        item->setVisible(used || i == 0);
        item->setText(used ? RecentEntryText(i + 1, QDir::toNativeSeparators(path))
                           : QStringLiteral("Keine zuletzt geöffneten Dateien"));
    }
}

// A long path is shortened in the middle to the menu's width. Measured only
// when the menu opens: the menu's font is needed nowhere else, and loading it
// would cost every start.
void TK7MemLoaderFm::ElideRecentFiles()
{
    const QFontMetrics metrics(OpenMnu->font());
    const int widest = metrics.averageCharWidth() * 60;
    for (int i = 0; i < RecentFiles.size() && i < RecentFileMnu.size(); ++i)
        RecentFileMnu.at(i)->setText(RecentEntryText(
            i + 1, metrics.elidedText(QDir::toNativeSeparators(RecentFiles.at(i)), Qt::ElideMiddle, widest)));
}

QString TK7MemLoaderFm::ChooseProgramFile()
{
    OpenDialog();
    OpenDlg->setDirectory(OpenDlgInitialDir);
    OpenDlg->selectNameFilter(OpenDlg->nameFilters().constFirst());
    // The dialog would append the default suffix to the name of an existing
    // file without one too; the suffix rule is applied here instead. The
    // chosen name is read while the dialog has no suffix, for it applies its
    // own there as well.
    const QString suffix = OpenDlg->defaultSuffix();
    OpenDlg->setDefaultSuffix(QString());
    const int result = OpenDlg->exec();
    // Return pressed while the name's completion list was up leaves that list
    // on the screen after the dialog has gone, where it would take the next click.
    for (QCompleter* completer : OpenDlg->findChildren<QCompleter*>())
        if (completer->popup())
            completer->popup()->hide();
    const QStringList files = OpenDlg->selectedFiles();
    OpenDlg->setDefaultSuffix(suffix);
    OpenDlgSize = OpenDlg->size();
    if (result != QDialog::Accepted || files.isEmpty())
        return {};
    const QString chosen = files.constFirst();
    return WithDefaultSuffix(chosen, suffix, QFileInfo::exists(chosen));
}

void TK7MemLoaderFm::OpenBtnClick()
{
    SetStatus(OpeningText);
    const QString path = ChooseProgramFile();
    if (path.isEmpty())
        return;
    OpenChosenFile(path);
}

void TK7MemLoaderFm::OpenProgramFile(const QString& path)
{
    SetStatus(OpeningText);
    OpenChosenFile(path);
}

// From the dialog's answer on: its folder is where the dialog starts next.
void TK7MemLoaderFm::OpenChosenFile(const QString& path)
{
    OpenDlgInitialDir = FolderOfPath(path);
    LoadProgramFile(path);
}

// The file the window shows, once more, without the dialog: edited and built
// again, it goes to the telephone with one key. After a failed open that is
// still the one shown, not the name that failed.
void TK7MemLoaderFm::ReloadBtnClick()
{
    const QString path = ShownProgramFile.isEmpty() ? LastProgramFile : ShownProgramFile;
    if (path.isEmpty())
        return;
    SetStatus(OpeningText);
    LoadProgramFile(path);
}

void TK7MemLoaderFm::OpenRecentFile(const QString& path)
{
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        RecentFiles.removeAll(path);
        ShowRecentFiles();
        ShowMessage(this, TMsgKind::Information,
                    QStringLiteral("Die Datei \"%1\" gibt es nicht mehr.\n"
                                   "Sie wird aus der Liste der zuletzt geöffneten Dateien genommen.")
                        .arg(QDir::toNativeSeparators(path)),
                    {TMsgButton::Ok});
        return;
    }
    OpenProgramFile(path);
}

void TK7MemLoaderFm::OpenFileArgument(const QStringList& arguments)
{
    const QString file = ProgramFileArgument(arguments);
    if (file.isEmpty())
        return;
    const QString path = QFileInfo(file).absoluteFilePath();
    QTimer::singleShot(0, this, [this, path] { Guarded([this, path] { OpenProgramFile(path); }); });
}

void TK7MemLoaderFm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DraggedProgramFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TK7MemLoaderFm::dropEvent(QDropEvent* event)
{
    const QString path = DraggedProgramFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop is over: the open sequence may ask questions, and
    // the program the file came from would wait for their answers.
    QTimer::singleShot(0, this, [this, path] { Guarded([this, path] { OpenProgramFile(path); }); });
}

// The guarded sequence of opening: load, name, check, upload.
void TK7MemLoaderFm::LoadProgramFile(const QString& path)
{
    LastProgramFile = path;
    try {
        // A new image ends an upload still under way: the telephone's answers
        // to it must not go on sending the new image's bytes, nor report success.
        Conversation->NewImage();
        ProgramBlock->Clear();
        // Seen before it is read: a build that lands while it is read is a change to come.
        const TFileLook read = LookAt(path);
        ProgramBlock->LoadFromFile(path, 0);
        RecentFiles = WithRecentFile(RecentFiles, path);
        ShowRecentFiles();
        const QString name = FileNameOfPath(path);
        ProgramBlock->Name = name;
        ShowElided(ViewPanel, QStringLiteral("SK7-Programm \"%1\" (%2Bytes)").arg(name).arg(ProgramBlock->Size()));
        ShownProgramFile = path;
        WatchShownFile(read);
        DumpView->viewport()->update();
        CheckProgramImage();
        StartUpload();
    } catch (const std::exception& error) {
        ReportCannotOpen(ErrorMessageOf(error));
    }
}

// The box names the cause below its own text: a file that cannot be read, a
// server that cannot be started or reached.
void TK7MemLoaderFm::ReportCannotOpen(const QString& cause)
{
    const QString text = CannotOpenProgramText();
    ShowMessage(this, TMsgKind::Error, text, {TMsgButton::Ok}, ErrorReportText(cause));
    SetStatus(text);
}

void TK7MemLoaderFm::CheckProgramImage()
{
    for (const TProgramFault& fault : ProgramImageFaults(ProgramBlock->Data)) {
        SetStatus(fault.Status);
        if (ShowMessage(this, TMsgKind::Error, fault.Message, {TMsgButton::Abort, TMsgButton::Ignore})
            == TMsgButton::Abort) {
            ClearProgram();
            return;
        }
    }
}

void TK7MemLoaderFm::ClearProgram()
{
    ProgramBlock->Clear();
    DumpView->viewport()->repaint();
    SetStatus(QString());
}
