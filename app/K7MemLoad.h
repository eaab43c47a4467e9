#pragma once

#include "device/Conversation.h"
#include "dump/DataDump.h"
#include "ui/ErrorReport.h"
#include "link/QBP_Server_TLB.h"
#include "memory/MemoryObj.h"
#include "watch/FileWatch.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class TFrqCalcSheet;

// The loader's one window. It owns the program image, its dump and the link
// to the telephone, keeps all application state in its fields and handles
// every event of the program. Its components carry their names as
// objectName(); what it shows is found by those names.
class TK7MemLoaderFm : public QWidget {
    Q_OBJECT
public:
    explicit TK7MemLoaderFm(QWidget* parent = nullptr);
    ~TK7MemLoaderFm() override;

    // The command line: ChooseServer takes the QBP server's address given
    // there (remember false; the connection button's menu remembers it) and
    // throws, in German, for text that is no address; OpenFileArgument opens
    // the program file named after the options once the event loop runs.
    void ChooseServer(const QString& address, bool remember);
    void OpenFileArgument(const QStringList& arguments);
    // Opens a path as if it had been chosen in OpenDlg, as a dropped file,
    // the command line's and a recent entry are; the benchmarks open their
    // files this way.
    void OpenProgramFile(const QString& path);
    // Identifies the telephone and uploads the program shown: the end of the
    // open sequence, and the step the upload benchmarks time.
    void StartUpload();

    // What the window shows and keeps beyond its components, for the tests
    // and benchmarks that watch it. The text of the status line:
    QString StatusText() const;
    // The request on the link that the window waits for, as the conversation
    // with the telephone keeps it.
    using TOperationState = ::TOperationState;
    using enum ::TOperationState;
    TOperationState OperationState() const { return Conversation->OperationState(); }
    // The folder OpenDlg starts in: the stored one at start-up, then the
    // folder of each chosen file; kept between runs.
    QString OpenDlgFolder() const { return OpenDlgInitialDir; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A program file dropped on the window is opened (ProgramFile.cpp).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // State, zero when the window is created.
    std::unique_ptr<TMemoryObj> ProgramBlock;
    TDataDump* DumpView = nullptr;

    // Components.
    QFrame* Panel = nullptr;
    QToolBar* ToolBar = nullptr;
    QToolButton* OpenBtn = nullptr;
    QToolButton* OpenMnuBtn = nullptr; // the arrow beside OpenBtn that opens OpenMnu
    QToolButton* ReloadBtn = nullptr;
    QFrame* ToolButton1 = nullptr;
    QToolButton* RunBtn = nullptr;
    QFrame* ToolButton2 = nullptr;
    QToolButton* ResetBtn = nullptr;
    QToolButton* AusBtn = nullptr;
    QFrame* ToolButton3 = nullptr;
    QToolButton* ConSetupBtn = nullptr;
    QToolButton* ConSetupMnuBtn = nullptr; // the arrow beside ConSetupBtn that opens ConSetupMnu
    QProgressBar* ProgressBar = nullptr;
    QPushButton* AbbrechenBtn = nullptr; // ends an upload under way; shown while there is one
    QTabWidget* Pages = nullptr;
    QWidget* View = nullptr;
    QLabel* ViewPanel = nullptr;
    TFrqCalcSheet* FrqCalcSheet = nullptr;
    QStatusBar* StatusBar = nullptr;
    // Built on its first use (OpenDialog()), not with the window: a file dialog
    // costs a good part of the start-up time and memory.
    QFileDialog* OpenDlg = nullptr;
    QList<QPixmap> ImageList;
    QPixmap ReloadPicture;
    QMenu* AnsichtMnu = nullptr;
    QAction* HexadezimalMnu = nullptr;
    QAction* DezimalMnu = nullptr;
    QAction* ASCIIMnu = nullptr;
    QAction* N1 = nullptr;
    QAction* N8BitbreitMnu = nullptr;
    QAction* N16BitbreitMnu = nullptr;
    // OpenMnu: the files opened last (RecentFileMnu1 ...), then the check items
    // StartNachLadenMnu and DateiBeobachtenMnu.
    QMenu* OpenMnu = nullptr;
    QList<QAction*> RecentFileMnu;
    QAction* StartNachLadenMnu = nullptr;
    QAction* DateiBeobachtenMnu = nullptr;
    QAction* ServerChoiceMnu = nullptr;
    QMenu* ConSetupMnu = nullptr; // the connection, and ServerChoiceMnu
    TQBP_AutoServ* QBP = nullptr;
    // The conversation with the telephone over QBP.
    TConversation* Conversation = nullptr;

    // The commands, each with its shortcut, picture and enabled state, given
    // to its button; UpdateActions derives every enabled state.
    QAction* OpenAct = nullptr;
    QAction* ReloadAct = nullptr;
    QAction* RunAct = nullptr;
    QAction* ResetAct = nullptr;
    QAction* AusAct = nullptr;
    QAction* AbbrechenAct = nullptr;
    QAction* ConSetupAct = nullptr;

    // The files opened last, newest first; kept between runs.
    QStringList RecentFiles;
    // The file the open sequence ran with last, and the one whose image the
    // window shows; ReloadBtn opens the shown one again, else the last.
    QString LastProgramFile;
    QString ShownProgramFile;
    // The shown file, watched on disk from its first opening on (WatchedFile.cpp).
    TFileWatch* ProgramWatch = nullptr;

    // Folder the open dialog starts in; set at start-up and after each chosen file.
    QString OpenDlgInitialDir;
    // Size the open dialog opens at: the one the user gave it last.
    QSize OpenDlgSize;

    // Window set-up and closing (K7MemLoad.cpp), window bounds and last folder
    // between runs (Settings.cpp).
    void FormCreate();
    void FormDestroy();
    bool Destroyed = false; // FormDestroy has run
    void LoadSettings();
    void SaveSettings();
    QString StoredServerAddress() const;
    void StoreServerAddress(const QString& address);
    void BuildWindow();
    void BuildToolBar();
    void BuildViewPage();
    void BuildFrqCalcSheet();
    void BuildFrqCalcControls();
    void BuildAnsichtMnu();
    QFileDialog* OpenDialog(); // OpenDlg, built when it is first asked for
    void BuildOpenDlg();
    void BuildActions();
    void ConnectHandlers();
    // Every command's enabled state, from the conversation and the program shown.
    void UpdateActions();

    // The status line: one text at a time, replacing the one before.
    void SetStatus(const QString& text);
    QLabel* StatusLabel = nullptr;
    // A wait of seconds on the link stands in the status line in place of
    // this text, which comes back when the wait is over.
    std::optional<QString> StatusBeforeWait;
    QString WaitNoticeShown;
    void ShowWaitNotice(const QString& text);

    // Runs a handler under the general error report: an error ends the
    // handler and is shown in an error box; the program goes on.
    template <class F>
    void Guarded(F&& handler)
    {
        RunReported(handler, [this](const QString& message) { ReportFailure(message); });
    }

    // Opening a program file (ProgramFile.cpp).
    void OpenBtnClick();
    void ReloadBtnClick();
    void OpenRecentFile(const QString& path);
    void BuildOpenMnu();
    void ShowRecentFiles();
    void ElideRecentFiles();
    QString ChooseProgramFile();
    void OpenChosenFile(const QString& path);
    void LoadProgramFile(const QString& path);
    void CheckProgramImage();
    void ClearProgram();

    // The shown file followed on disk (WatchedFile.cpp): with
    // DateiBeobachtenMnu checked a new build is loaded as F5 does, else the
    // status line says it has changed. read: what was seen of the file when
    // it was read.
    void WatchShownFile(const TFileLook& read);
    void ShownFileChanged();
    // The image the telephone took whole last, which a new build equal to it
    // need not be sent again.
    TByteArray LoadedWhole;
    // A new build waits for the modal box up to be answered.
    bool ShownFileChangeWaits = false;

    // Requests on channel 0 (DeviceRequests.cpp).
    void RunBtnClick();
    void ResetBtnClick();
    void AusBtnClick();
    void ConSetupBtnClick();
    void AbbrechenBtnClick();
    // The telephone chosen, shown in the title (ServerChoice.cpp), and its
    // settings through the protocol for a server on another machine
    // (RemoteSettings.cpp).
    void SetUpServerChoice();
    void ShowServer(const TServerAddress& address);
    void ServerChoiceMnuClick();
    void ShowRemoteSettings();

    // What the window shows of the conversation, and its questions
    // (DeviceRequests.cpp).
    void ConnectConversation();
    void ShowQuestion(const TQuestion& question);
    void ShowUpload();
    void WorkEnded(const TWorkEnd& end);
    void ReportFailure(const QString& message);
    void ReportCannotOpen(const QString& cause);
    // The box of the conversation's question shown last, while it is open.
    QPointer<QMessageBox> QuestionBox;
    std::uint64_t QuestionShown = 0;

    // Where the transmitter's state is kept between runs (Settings.cpp).
    class TStoredTransmitter : public TTransmitterMemory {
    public:
        bool TransmitterWasOn() const override;
        void RememberTransmitterOn(bool on) override;
    };
    TStoredTransmitter TransmitterStore;

    // The dump's colours and the tool pictures from the current palette.
    void FollowPalette();
    void ShowToolIcons();
    // The dump shows what AnsichtMnu's check marks say.
    void FollowAnsichtMnu();
};
