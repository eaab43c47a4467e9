// Opening a program file: the dialog, loading into the program block, the
// caption above the dump and the checks of size and identifier.

#include "app/K7MemLoad.h"

#include "app/ElidedLabel.h"
#include "ui/ErrorReport.h"
#include "ui/MessageBoxes.h"
#include "rules/ProgramImage.h"
#include "rules/ProgramPath.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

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
    if (result != QDialog::Accepted || files.isEmpty())
        return {};
    const QString chosen = files.constFirst();
    return WithDefaultSuffix(chosen, suffix, QFileInfo::exists(chosen));
}

void TK7MemLoaderFm::OpenBtnClick()
{
    SetStatus(QStringLiteral("Öffnen einer SK7-Binärdatei..."));
    const QString path = ChooseProgramFile();
    if (path.isEmpty())
        return;
    OpenDlgInitialDir = FolderOfPath(path);
    // A new image ends an upload still under way: the telephone's answers to
    // it must not go on sending the new image's bytes, nor report success.
    EndUploadUnderWay();
    try {
        RunBtn->setEnabled(false);
        ResetBtn->setEnabled(false);
        AusBtn->setEnabled(false);
        ProgramBlock->Clear();
        ProgramBlock->LoadFromFile(path, 0);
        const QString name = FileNameOfPath(path);
        ProgramBlock->Name = name;
        ShowElided(ViewPanel, QStringLiteral("SK7-Programm \"%1\" (%2Bytes)").arg(name).arg(ProgramBlock->Size()));
        DumpView->viewport()->update();
        CheckProgramImage();
        StartUpload();
    } catch (const std::exception& error) {
        EndIfLinkGone(ErrorReportText(ErrorMessageOf(error)));
        // The box names the cause below its own text: a file that cannot be
        // read, a server that cannot be started or reached.
        const QString text = QStringLiteral("Konnte SK7-Programm nicht öffnen!");
        ShowMessage(this, TMsgKind::Error, text, {TMsgButton::Ok}, ErrorReportText(ErrorMessageOf(error)));
        SetStatus(text);
    }
}

void TK7MemLoaderFm::CheckProgramImage()
{
    if (ProgramBlock->Size() > MaxProgramSize) {
        const QString text = QStringLiteral("Die Binärdatei ist zu groß (>30KByte) für das K7-Telefon.");
        SetStatus(text);
        if (ShowMessage(this, TMsgKind::Error, text, {TMsgButton::Abort, TMsgButton::Ignore})
            == TMsgButton::Abort) {
            ClearProgram();
            return;
        }
    }
    if (!HasProgramIdentifier(ProgramBlock->ReadRange(ProgramBaseAddress, ProgramIdentifierLength))) {
        // Verbatim, "warscheinlich" included (here and in the box below).
        SetStatus(QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm. (SK7PRG)"));
        if (ShowMessage(this, TMsgKind::Error,
                        QStringLiteral("Die Binärdatei enthält warscheinlich kein SK7-Programm.\n"
                                       "(Die Kennung \"SK7PRG\" ist nicht vorhanden.)"),
                        {TMsgButton::Abort, TMsgButton::Ignore})
            == TMsgButton::Abort)
            ClearProgram();
    }
}

void TK7MemLoaderFm::ClearProgram()
{
    ProgramBlock->Clear();
    DumpView->viewport()->repaint();
    SetStatus(QString());
}
