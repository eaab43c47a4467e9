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
#include <exception>
#include <memory>
#include <optional>

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;

// The loader's one window. It owns the program image, its dump and the link
// to the telephone, keeps all application state in its fields and handles
// every event of the program.
class TK7MemLoaderFm : public QWidget {
    Q_OBJECT
public:
    explicit TK7MemLoaderFm(QWidget* parent = nullptr);
    ~TK7MemLoaderFm() override;

    // The request on the link that the window waits for, as the conversation
    // with the telephone keeps it.
    using TOperationState = ::TOperationState;
    using enum ::TOperationState;
    TOperationState OperationState() const { return Conversation->OperationState(); }

    // State, zero when the window is created.
    std::unique_ptr<TMemoryObj> ProgramBlock;
    TDataDump* DumpView = nullptr;

    // Components, each with its name as objectName().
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
    QWidget* FrqCalcSheet = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* RxFrqLabel = nullptr;
    QLineEdit* RxFreqEdit = nullptr;
    QLabel* TxFrqLabel = nullptr;
    QLabel* TXFrqOutLabel = nullptr;
    QLabel* OszLabel = nullptr;
    QLabel* OsZOut = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* GesTeilerOut = nullptr;
    QLabel* ATeilerLabel = nullptr;
    QLineEdit* ATeilerEdit = nullptr;
    QLabel* NTeilerLabel = nullptr;
    QLineEdit* NTeilerEdit = nullptr;
    QLabel* DescrLabel = nullptr;
    QLabel* PAPowerLabel = nullptr;
    QLineEdit* TXPowerEdit = nullptr;
    QPushButton* RxFreqBtn = nullptr;
    QPushButton* SendFreqBtn = nullptr;
    QPushButton* TXEinAusBtn = nullptr;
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

    // The status line: one text at a time, replacing the one before (K7MemLoad.cpp).
    void SetStatus(const QString& text);
    QString StatusText() const;

    // OpenDlg, built when it is first asked for.
    QFileDialog* OpenDialog();

    // Folder the open dialog starts in; set at start-up and after each chosen file.
    QString OpenDlgInitialDir;
    // Size the open dialog opens at: the one the user gave it last.
    QSize OpenDlgSize;

    // Window set-up and closing (K7MemLoad.cpp).
    void FormCreate();
    void FormDestroy();
    void SetUpServerChoice();
    void ShowServer(const TServerAddress& address);

    // Opening a program file (ProgramFile.cpp). OpenProgramFile opens a path
    // as if it had been chosen in OpenDlg: a dropped file, the one named on
    // the command line, one of the recent list.
    void OpenBtnClick();
    void ReloadBtnClick();
    void OpenProgramFile(const QString& path);
    void OpenRecentFile(const QString& path);
    // The program file of the command line, opened once the event loop runs.
    void OpenFileArgument(const QStringList& arguments);

    // Requests on channel 0 and the link's events (DeviceRequests.cpp).
    void RunBtnClick();
    void ResetBtnClick();
    void AusBtnClick();
    void ConSetupBtnClick();
    // The telephone: the QBP server's address, from the command line
    // (remember false) or the connection button's context menu; kept between
    // runs and shown in the title (ServerChoice.cpp). Throws, in German, for
    // text that is no address.
    void ChooseServer(const QString& address, bool remember);
    void ServerChoiceMnuClick();
    // The telephone's settings through the protocol, for a server on another
    // machine (RemoteSettings.cpp).
    void ShowRemoteSettings();
    QAction* ServerChoiceMnu = nullptr;
    QMenu* ConSetupMnu = nullptr; // the connection, and ServerChoiceMnu
    void AbbrechenBtnClick();

    // Divider calculator (FrequencyCalc.cpp). Key is the character typed; a
    // handler that uses it sets it to null.
    void RxFreqEditExit();
    void NTeilerEditExit();
    void RxFreqEditKeyPress(QChar& Key);
    void ATeilerEditKeyPress(QChar& Key);
    void NTeilerEditKeyPress(QChar& Key);

    // Radio test commands (RadioCommands.cpp).
    void TXPowerEditKeyPress(QChar& Key);
    void SendFreqBtnClick();
    void TXEinAusBtnClick();

    // Identifies the telephone and uploads ProgramBlock (DeviceRequests.cpp);
    // the end of the open sequence, and where the upload benchmark starts.
    void StartUpload();

    // Runs a handler under the general error report: an error ends the
    // handler and is shown in an error box; the program goes on.
    template <class F>
    void Guarded(F&& handler)
    {
        try {
            handler();
        } catch (const std::exception& error) {
            ReportFailure(ErrorMessageOf(error));
        } catch (...) {
            ReportFailure(QStringLiteral("Unbekannter Fehler"));
        }
    }

private:
    // Window set-up (K7MemLoad.cpp) and window bounds and last folder between
    // runs (Settings.cpp).
    void LoadSettings();
    void SaveSettings();
    QString StoredServerAddress() const;
    void StoreServerAddress(const QString& address);
    void BuildWindow();
    void BuildToolBar();
    void BuildViewPage();
    void BuildFrqCalcSheet();
    void BuildFrqCalcControls();
    void PlaceFrqCalcButtons();
    void BuildAnsichtMnu();
    void BuildOpenDlg();
    void BuildActions();
    void ConnectHandlers();
    // Every command's enabled state, from the conversation and the program shown.
    void UpdateActions();

    // Opening a program file (ProgramFile.cpp).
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

    // What the window shows of the conversation, and its questions
    // (DeviceRequests.cpp).
    void ConnectConversation();
    void ShowQuestion(const TQuestion& question);
    void ShowUpload();
    void WorkEnded(const TWorkEnd& end);
    void ReportFailure(const QString& message);
    // The box of the conversation's question shown last, while it is open.
    QPointer<QMessageBox> QuestionBox;
    std::uint64_t QuestionShown = 0;

    // The radio's transmitter (RadioCommands.cpp), and where its state is
    // kept between runs (Settings.cpp).
    void ShowTransmitterState();
    class TStoredTransmitter : public TTransmitterMemory {
    public:
        bool TransmitterWasOn() const override;
        void RememberTransmitterOn(bool on) override;
    };
    TStoredTransmitter TransmitterStore;

    // The Enter-key chain (FrequencyCalc.cpp).
    void EnterMovesTo(QChar& Key, void (TK7MemLoaderFm::*convert)(), QLineEdit* next, const QString& status);
    bool ConvertedByEnter = false; // the field that Enter leaves is converted already

    QLabel* StatusLabel = nullptr;
    // A wait of seconds on the link stands in the status line in place of
    // this text, which comes back when the wait is over.
    std::optional<QString> StatusBeforeWait;
    void ShowWaitNotice(const QString& text);
    bool Destroyed = false;

    // The dump's colours and the tool pictures from the current palette.
    void FollowPalette();
    void ShowToolIcons();
    // The dump shows what AnsichtMnu's check marks say.
    void FollowAnsichtMnu();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A program file dropped on the window is opened (ProgramFile.cpp).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Focus leaving and keys typed in the edit fields, to their handlers
    // (FrequencyCalc.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;
};
