#pragma once

#include "ui/ErrorReport.h"
#include "dump/DataDump.h"
#include "link/QBP_Server_TLB.h"
#include "memory/MemoryObj.h"

#include <QList>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>

class QAction;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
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

    // Outstanding request on the link.
    enum TOperationState : std::uint8_t {
        opIdle = 0, opIdentify = 1, opUpload = 2, opRun = 3, opReset = 4, opRadio = 5
    };

    // State, zero when the window is created.
    std::uint8_t OperationState = opIdle;
    std::int32_t UploadAddress = 0;
    std::array<std::uint8_t, 256> ReplyBuffer{};
    std::uint16_t ReplyLength = 0;
    std::unique_ptr<TMemoryObj> ProgramBlock;
    TDataDump* DumpView = nullptr;
    bool TransmitterOn = false;

    // Components, each with its name as objectName().
    QFrame* Panel = nullptr;
    QToolBar* ToolBar = nullptr;
    QToolButton* OpenBtn = nullptr;
    QFrame* ToolButton1 = nullptr;
    QToolButton* RunBtn = nullptr;
    QFrame* ToolButton2 = nullptr;
    QToolButton* ResetBtn = nullptr;
    QToolButton* AusBtn = nullptr;
    QFrame* ToolButton3 = nullptr;
    QToolButton* ConSetupBtn = nullptr;
    QProgressBar* ProgressBar = nullptr;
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
    QMenu* AnsichtMnu = nullptr;
    QAction* HexadezimalMnu = nullptr;
    QAction* DezimalMnu = nullptr;
    QAction* ASCIIMnu = nullptr;
    QAction* N1 = nullptr;
    QAction* N8BitbreitMnu = nullptr;
    QAction* N16BitbreitMnu = nullptr;
    TQBP_AutoServ* QBP = nullptr;

    // The status line: one text at a time, replacing the one before.
    void SetStatus(const QString& text);
    QString StatusText() const;

    // OpenDlg, built when it is first asked for.
    QFileDialog* OpenDialog();

    // Folder the open dialog starts in; set at start-up and after each chosen file.
    QString OpenDlgInitialDir;

    // Event handlers.
    void FormCreate();
    void FormDestroy();
    void OpenBtnClick();
    void RunBtnClick();
    void ResetBtnClick();
    void AusBtnClick();
    void ConSetupBtnClick();
    void QBPReceive(QObject* Sender, const QVariant& Block);
    void QBPTimeOut(QObject* Sender);
    void QBPConnectionLost(QObject* Sender, const QString& Message);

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

    // Identifies the telephone and uploads ProgramBlock; the end of the open
    // sequence, and where the upload benchmark starts.
    void StartUpload();

    // Runs a handler under the general error report: an error ends the
    // handler and is shown in an error box; the program goes on.
    template <class F>
    void Guarded(F&& handler)
    {
        try {
            handler();
        } catch (const std::exception& error) {
            ReportError(this, ErrorMessageOf(error));
        } catch (...) {
            ReportError(this, QStringLiteral("Unbekannter Fehler"));
        }
    }

private:
    void EnterMovesTo(QChar& Key, QLineEdit* next, const QString& status);
    // Window bounds and last folder between runs.
    void LoadSettings();
    void SaveSettings();

    void BuildWindow();
    void BuildToolBar();
    void BuildViewPage();
    void BuildFrqCalcSheet();
    void BuildAnsichtMnu();
    void BuildOpenDlg();
    void ConnectHandlers();

    // Opening a program file.
    QString ChooseProgramFile();
    void CheckProgramImage();
    void ClearProgram();

    // Requests on the link and the program upload.
    bool OpenLoaderChannel();
    void AnswerRequest(const QString& accepted, const QString& refused);
    std::int32_t SendNextBlock();
    void CheckIdentification();
    void AcknowledgeBlock();
    QByteArray SentBlock; // the upload block last sent, for a repetition

    // Channel 3, the radio's.
    bool OpenRadioChannel();

    QLabel* StatusLabel = nullptr;
    bool Destroyed = false;

    // The dump's colours and the tool pictures from the current palette.
    void FollowPalette();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Focus leaving and keys typed in the edit fields, to their handlers.
    bool eventFilter(QObject* watched, QEvent* event) override;
};
