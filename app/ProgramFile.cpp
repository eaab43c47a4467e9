// Opening a program file: the dialog, loading into the program block, the
// caption above the dump and the checks of size and identifier.

#include "app/K7MemLoad.h"

#include "ui/MessageBoxes.h"
#include "rules/ProgramImage.h"
#include "rules/ProgramPath.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

QString TK7MemLoaderFm::ChooseProgramFile()
{
    OpenDlg->setDirectory(OpenDlgInitialDir);
    OpenDlg->selectNameFilter(OpenDlg->nameFilters().constFirst());
    const int result = OpenDlg->exec();
    // Return pressed while the name's completion list was up leaves that list
    // on the screen after the dialog has gone, where it would take the next click.
    for (QCompleter* completer : OpenDlg->findChildren<QCompleter*>())
        if (completer->popup())
            completer->popup()->hide();
    if (result != QDialog::Accepted || OpenDlg->selectedFiles().isEmpty())
        return {};
    return OpenDlg->selectedFiles().constFirst();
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
        ViewPanel->setText(QStringLiteral("SK7-Programm \"%1\" (%2Bytes)").arg(name).arg(ProgramBlock->Size()));
        DumpView->viewport()->update();
        CheckProgramImage();
        StartUpload();
    } catch (const std::exception& error) {
        EndIfLinkGone(ErrorReportText(ErrorMessageOf(error)));
        const QString text = QStringLiteral("Konnte SK7-Programm nicht öffnen!");
        ShowMessage(this, TMsgKind::Error, text, {TMsgButton::Ok});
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
