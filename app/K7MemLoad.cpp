#include "app/K7MemLoad.h"

#include "app/ElidedLabel.h"
#include "app/FlatToolBarStyle.h"
#include "app/FrqCalcSheet.h"
#include "app/Named.h"
#include "app/ToolPictures.h"
#include "rules/ColorContrast.h"
#include "rules/ProgramImage.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Design sizes of the window.
constexpr int DesignLeft = 21;
constexpr int DesignTop = 100;
constexpr int DesignClientWidth = 621;
constexpr int DesignClientHeight = 284;
constexpr int ProgressBarRightGap = DesignClientWidth - 450; // anchored to the right edge

QFont WindowFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    return font;
}

// Room between the cancel button and the progress bar.
constexpr int AbbrechenBtnGap = 6;

} // namespace

TK7MemLoaderFm::TK7MemLoaderFm(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("K7MemLoaderFm"));
    // The title comes with the telephone chosen (ShowServer).
    setFont(WindowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    move(DesignLeft, DesignTop);
    resize(DesignClientWidth, DesignClientHeight);
    // A program file dropped anywhere on the window is opened.
    setAcceptDrops(true);
    BuildWindow();
    ConnectHandlers();
    FormCreate();
}

TK7MemLoaderFm::~TK7MemLoaderFm()
{
    Guarded([this] { FormDestroy(); });
}

void TK7MemLoaderFm::BuildWindow()
{
    // The tool pictures are drawn once, in FormCreate, for the palette of the day.
    QBP = Named(new TQBP_AutoServ(this), "QBP");
    Conversation = Named(new TConversation(QBP, this), "Conversation");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel = Named(new QFrame(this), "Panel");
    Panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel->setFixedHeight(33);
    layout->addWidget(Panel);
    BuildToolBar();

    ProgressBar = Named(new QProgressBar(Panel), "ProgressBar");
    ProgressBar->setGeometry(450, 10, 163, 13);
    // The percentage of the image sent; bytes, time and rate in its hint.
    ProgressBar->setTextVisible(true);
    ProgressBar->setFormat(QStringLiteral("%p %"));
    ProgressBar->setAlignment(Qt::AlignCenter);
    ProgressBar->hide();

    AbbrechenBtn = Named(new QPushButton(QStringLiteral("Abbrechen"), Panel), "AbbrechenBtn");
    AbbrechenBtn->setToolTip(AbbrechenAct->toolTip());
    AbbrechenBtn->setFocusPolicy(Qt::NoFocus);
    const int cancelWidth = AbbrechenBtn->fontMetrics().horizontalAdvance(AbbrechenBtn->text()) + 16;
    AbbrechenBtn->setGeometry(ProgressBar->x() - AbbrechenBtnGap - cancelWidth, 6, cancelWidth, 21);
    AbbrechenBtn->hide();

    Pages = Named(new QTabWidget(this), "Pages");
    // A click on a tab focuses the tab bar, so that the field left behind runs
    // its exit handler at the click and the focus does not wander into a field
    // of the page that comes up.
    Pages->tabBar()->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(Pages, 1);
    BuildViewPage();
    BuildFrqCalcSheet();
    Pages->setCurrentWidget(View);
    // Short enough to cover nothing of the frequency page.
    setMinimumHeight(DesignClientHeight - FrqCalcSheet->ButtonsMayRise());

    StatusBar = Named(new QStatusBar(this), "StatusBar");
    StatusBar->setFixedHeight(23);
    StatusBar->setSizeGripEnabled(false);
    StatusLabel = Named(new QLabel(StatusBar), "StatusText");
    // Status texts may carry outside texts; a long one is cut, it never widens the window.
    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->setSizePolicy(QSizePolicy::Ignored, StatusLabel->sizePolicy().verticalPolicy());
    StatusBar->addWidget(StatusLabel, 1);
    layout->addWidget(StatusBar);

    BuildAnsichtMnu();
}

void TK7MemLoaderFm::BuildToolBar()
{
    ToolBar = Named(new QToolBar(Panel), "ToolBar");
    ToolBar->setGeometry(3, 3, 200, 27);
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setStyle(FlatToolBarStyle());

    // The pictures come with the palette (FollowPalette); hints, keys and
    // enabled states with the commands (BuildActions).
    auto button = [this](const char* name) {
        auto* b = Named(new QToolButton(ToolBar), name);
        b->setAutoRaise(true);
        // Tool-bar buttons never take the focus: a click leaves it where it
        // was, and Tab passes them by.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(23, 22);
        ToolBar->addWidget(b);
        return b;
    };
    auto separator = [this](const char* name) {
        auto* s = Named(new QFrame(ToolBar), name);
        s->setFrameStyle(QFrame::VLine | QFrame::Sunken);
        s->setFixedSize(23, 22);
        ToolBar->addWidget(s);
        return s;
    };
    OpenBtn = button("OpenBtn");
    // The menu of OpenBtn on an arrow of its own, so that a click on the
    // button still opens the dialog at once.
    OpenMnuBtn = Named(new QToolButton(ToolBar), "OpenMnuBtn");
    OpenMnuBtn->setAutoRaise(true);
    OpenMnuBtn->setFocusPolicy(Qt::NoFocus);
    OpenMnuBtn->setArrowType(Qt::DownArrow);
    OpenMnuBtn->setPopupMode(QToolButton::InstantPopup);
    OpenMnuBtn->setToolTip(QStringLiteral("Zuletzt geöffnete SK7-Binärdateien und Einstellungen zum Laden"));
    OpenMnuBtn->setFixedSize(13, 22);
    ToolBar->addWidget(OpenMnuBtn);
    ReloadBtn = button("ReloadBtn");
    ToolButton1 = separator("ToolButton1");
    RunBtn = button("RunBtn");
    ToolButton2 = separator("ToolButton2");
    ResetBtn = button("ResetBtn");
    AusBtn = button("AusBtn");
    ToolButton3 = separator("ToolButton3");
    ConSetupBtn = button("ConSetupBtn");
    BuildActions();
    for (QToolButton* b : {OpenBtn, ReloadBtn, RunBtn, ResetBtn, AusBtn, ConSetupBtn})
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Wide enough for every button: a narrower tool bar would fold the last
    // ones into an extension menu.
    ToolBar->resize(std::max(ToolBar->width(), ToolBar->sizeHint().width()), ToolBar->height());
    BuildOpenMnu();
}

// One action per command: the button shows it, its key reaches it from
// anywhere in the window (from a field of the frequency page too), its hint
// and the menus that hold it name the key, and button and key are enabled
// together. Keys of the desktop's conventions where there are some; the
// telephone's Reset and power-off take Ctrl+Shift, out of reach of a slip
// from the editing keys.
void TK7MemLoaderFm::BuildActions()
{
    auto action = [this](const char* name, const char* text, const char* hint, const QKeySequence& key,
                         QToolButton* button, void (TK7MemLoaderFm::*handler)()) {
        auto* a = Named(new QAction(QString::fromUtf8(text), this), name);
        a->setShortcut(key);
        // The arrows' menus are context menus to the toolkit, which would hide the keys there.
        a->setShortcutVisibleInContextMenu(true);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(hint), key.toString(QKeySequence::NativeText)));
        addAction(a);
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
        if (button)
            button->setDefaultAction(a);
        return a;
    };
    OpenAct = action("OpenAct", "Öffnen", "Öffnet eine SK7-Binärdatei", QKeySequence::Open, OpenBtn,
                     &TK7MemLoaderFm::OpenBtnClick);
    ReloadAct = action("ReloadAct", "Erneut laden", "Lädt die zuletzt geöffnete SK7-Binärdatei erneut ins K7",
                       Qt::Key_F5, ReloadBtn, &TK7MemLoaderFm::ReloadBtnClick);
    RunAct = action("RunAct", "Starten", "Startet Programm im RAM des K7", Qt::Key_F9, RunBtn,
                    &TK7MemLoaderFm::RunBtnClick);
    ResetAct = action("ResetAct", "Reset", "Reset des K7", Qt::CTRL | Qt::SHIFT | Qt::Key_R, ResetBtn,
                      &TK7MemLoaderFm::ResetBtnClick);
    AusAct = action("AusAct", "Ausschalten", "K7 ausschalten", Qt::CTRL | Qt::SHIFT | Qt::Key_X, AusBtn,
                    &TK7MemLoaderFm::AusBtnClick);
    ConSetupAct = action("ConSetupAct", "Verbindung", "Öffnet den Verbindungsdialog des QBP-Servers",
                         Qt::CTRL | Qt::Key_Comma, ConSetupBtn, &TK7MemLoaderFm::ConSetupBtnClick);
    // The telephone's address, as a browser's Ctrl+L reaches its address.
    ServerChoiceMnu = action("ServerChoiceMnu", "Telefon wählen...", "Wählt das K7-Telefon: die Adresse seines QBP-Servers",
                             Qt::CTRL | Qt::Key_L, nullptr, &TK7MemLoaderFm::ServerChoiceMnuClick);
    // Escape belongs to the window only while an upload runs.
    AbbrechenAct = action("AbbrechenAct", "Abbrechen", "Bricht die Übertragung ins K7-Telefon ab", Qt::Key_Escape,
                          nullptr, &TK7MemLoaderFm::AbbrechenBtnClick);
}

// The one place that enables the commands.
void TK7MemLoaderFm::UpdateActions()
{
    const bool uploading = Conversation->UploadUnderWay();
    const TRequestsUsable usable = Conversation->RequestsUsable();
    ReloadAct->setEnabled(!ShownProgramFile.isEmpty() || !LastProgramFile.isEmpty());
    RunAct->setEnabled(usable == TRequestsUsable::All);
    ResetAct->setEnabled(usable != TRequestsUsable::None);
    AusAct->setEnabled(usable != TRequestsUsable::None);
    AbbrechenAct->setEnabled(uploading);
    AbbrechenBtn->setVisible(uploading);
}

void TK7MemLoaderFm::BuildViewPage()
{
    View = Named(new QWidget(Pages), "View");
    Pages->addTab(View, QStringLiteral("Ansicht"));
    auto* layout = new QVBoxLayout(View);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ViewPanel = Named(new QLabel(QStringLiteral("SK7-Programm"), View), "ViewPanel");
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    font.setBold(true);
    ViewPanel->setFont(font);
    ViewPanel->setAlignment(Qt::AlignCenter);
    ViewPanel->setFixedHeight(23);
    ShowElided(ViewPanel, ViewPanel->text());
    layout->addWidget(ViewPanel);
}

void TK7MemLoaderFm::BuildFrqCalcSheet()
{
    FrqCalcSheet = new TFrqCalcSheet(*Conversation, Pages);
    Pages->addTab(FrqCalcSheet, QStringLiteral("Frequenzberechnung"));
    connect(FrqCalcSheet, &TFrqCalcSheet::Status, this, &TK7MemLoaderFm::SetStatus);
    connect(FrqCalcSheet, &TFrqCalcSheet::Failed, this, &TK7MemLoaderFm::ReportFailure);
    connect(Pages, &QTabWidget::currentChanged, this, [this] {
        if (Pages->currentWidget() == FrqCalcSheet)
            Guarded([this] { BuildFrqCalcControls(); });
    });
}

// The page's controls, made on its first showing, at their places for the
// window's height.
void TK7MemLoaderFm::BuildFrqCalcControls()
{
    FrqCalcSheet->BuildControls();
    FrqCalcSheet->PlaceButtons(height() - DesignClientHeight);
}

void TK7MemLoaderFm::BuildAnsichtMnu()
{
    AnsichtMnu = Named(new QMenu(this), "AnsichtMnu");
    auto item = [this](const char* name, const char* text, QActionGroup* group) {
        auto* a = Named(new QAction(QString::fromUtf8(text), AnsichtMnu), name);
        a->setCheckable(true);
        group->addAction(a);
        AnsichtMnu->addAction(a);
        return a;
    };
    auto* baseGroup = new QActionGroup(AnsichtMnu);
    HexadezimalMnu = item("HexadezimalMnu", "&Hexadezimal", baseGroup);
    DezimalMnu = item("DezimalMnu", "&Dezimal", baseGroup);
    ASCIIMnu = item("ASCIIMnu", "&ASCII", baseGroup);
    N1 = AnsichtMnu->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    auto* widthGroup = new QActionGroup(AnsichtMnu);
    N8BitbreitMnu = item("N8BitbreitMnu", "8 Bit breit", widthGroup);
    N16BitbreitMnu = item("N16BitbreitMnu", "16 Bit breit", widthGroup);
    HexadezimalMnu->setChecked(true);
    N8BitbreitMnu->setChecked(true);

    View->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(View, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { AnsichtMnu->popup(View->mapToGlobal(pos)); });
}

QFileDialog* TK7MemLoaderFm::OpenDialog()
{
    if (!OpenDlg)
        BuildOpenDlg();
    return OpenDlg;
}

void TK7MemLoaderFm::BuildOpenDlg()
{
    OpenDlg = Named(new QFileDialog(this), "OpenDlg");
    OpenDlg->setOption(QFileDialog::DontUseNativeDialog);
    OpenDlg->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDlg->setFileMode(QFileDialog::AnyFile);
    OpenDlg->setDefaultSuffix(QStringLiteral("bin"));
    // "*.*" would hide every name without a dot: the last entry matches all
    // names and keeps its design text in the list the user sees.
    OpenDlg->setNameFilters({QStringLiteral("SK7-Programme (*.sk7)"),
                             BinaryFilesFilter(),
                             QStringLiteral("alle Dateien (*)")});
    if (auto* types = OpenDlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        types->setItemText(2, QStringLiteral("alle Dateien (*.*)"));
    OpenDlg->setWindowTitle(QStringLiteral("Öffnen"));
    // Size, type and date as wide as their entries; the name takes the rest.
    if (auto* files = OpenDlg->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = files->header();
        header->setStretchLastSection(false);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    OpenDlg->resize(OpenDlgSize);
}

void TK7MemLoaderFm::ConnectHandlers()
{
    // The cancel button is a push button: it hands its click to its action.
    connect(AbbrechenBtn, &QAbstractButton::clicked, AbbrechenAct, &QAction::trigger);
    connect(QBP, &TQBP_AutoServ::WaitNotice, this, &TK7MemLoaderFm::ShowWaitNotice);
    ConnectConversation();

    // AnsichtMnu: what the dump's data column shows; the action groups move the check marks.
    for (QAction* item : {HexadezimalMnu, DezimalMnu, ASCIIMnu, N8BitbreitMnu, N16BitbreitMnu})
        connect(item, &QAction::triggered, this, [this] { Guarded([this] { FollowAnsichtMnu(); }); });
}

void TK7MemLoaderFm::FollowAnsichtMnu()
{
    DumpView->SetDataFormat(DezimalMnu->isChecked() ? dfDecimal
                            : ASCIIMnu->isChecked() ? dfASCII
                                                    : dfHexadecimal);
    DumpView->SetWordWidth(N16BitbreitMnu->isChecked() ? dw16Bit : dw8Bit);
}

void TK7MemLoaderFm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ProgressBar->move(Panel->width() - ProgressBarRightGap, ProgressBar->y());
    AbbrechenBtn->move(ProgressBar->x() - AbbrechenBtnGap - AbbrechenBtn->width(), AbbrechenBtn->y());
    FrqCalcSheet->PlaceButtons(height() - DesignClientHeight);
}

void TK7MemLoaderFm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && DumpView)
        FollowPalette();
    else if (event->type() == QEvent::ThemeChange && DumpView)
        ShowToolIcons();
}

// An upload under way and a transmitter left on are asked about first; the
// window closes once the conversation is ready for it.
void TK7MemLoaderFm::closeEvent(QCloseEvent* event)
{
    if (Conversation->Close())
        event->accept();
    else
        event->ignore();
}

void TK7MemLoaderFm::FollowPalette()
{
    // The dump lies on the menu colour; its text takes the colour that belongs
    // to it, black on a light palette as the dump's own default.
    const QPalette menu = QApplication::palette("QMenu");
    const QColor text = menu.color(QPalette::WindowText);
    DumpView->SetColor(menu.color(QPalette::Window));
    for (auto column : {TDataDump::AddressColorIndex, TDataDump::DataColorIndex, TDataDump::ASCIIColorIndex})
        DumpView->SetDumpColor(column, text);
    // The selected line keeps its yellow; on it a light text turns dark.
    DumpView->SetSelTextColor(
        QColor(ReadableTextOn(DumpView->DumpColor(TDataDump::SelColorIndex).rgb(), text.rgb())));

    ImageList = MakeToolPictures(palette());
    ReloadPicture = MakeReloadPicture(palette());
    ShowToolIcons();
}

void TK7MemLoaderFm::ShowToolIcons()
{
    const auto names = [](std::initializer_list<const char*> list) {
        QStringList result;
        for (const char* name : list)
            result << QLatin1String(name);
        return result;
    };
    OpenAct->setIcon(ToolIcon(names({"document-open"}), ImageList.at(0)));
    ReloadAct->setIcon(ToolIcon(names({"view-refresh"}), ReloadPicture));
    RunAct->setIcon(ToolIcon(names({"media-playback-start"}), ImageList.at(2)));
    // Reset and power-off act on the telephone: the desktop's icons of
    // those names mean this computer's reboot and shutdown (and a light
    // theme's shutdown switch is a grey box on a dark tool bar), so they keep
    // the loader's own pictures, which read on light and dark palettes.
    ResetAct->setIcon(QIcon(ImageList.at(6)));
    AusAct->setIcon(QIcon(ImageList.at(8)));
    ConSetupAct->setIcon(ToolIcon(names({"preferences-system", "network-wired"}), ImageList.at(4)));
}

void TK7MemLoaderFm::SetStatus(const QString& text)
{
    StatusLabel->setText(text);
}

QString TK7MemLoaderFm::StatusText() const
{
    return StatusLabel->text();
}

// What the status line said before comes back once the wait is over, unless
// something has been said since.
void TK7MemLoaderFm::ShowWaitNotice(const QString& text)
{
    if (!text.isEmpty()) {
        if (!StatusBeforeWait)
            StatusBeforeWait = StatusText();
        SetStatus(text);
        WaitNoticeShown = text;
    } else if (StatusBeforeWait) {
        if (StatusText() == WaitNoticeShown)
            SetStatus(*StatusBeforeWait);
        StatusBeforeWait.reset();
    }
}

void TK7MemLoaderFm::FormCreate()
{
    LoadSettings();
    SetUpServerChoice();
    ProgramBlock = std::make_unique<TMemoryObj>(1, QStringLiteral("SK7-Userprogram"));
    ProgramBlock->SetBaseAddress(0x0800);
    DumpView = CreateDataDump(View);
    DumpView->setObjectName(QStringLiteral("DumpView"));
    FollowPalette();
    DumpView->SetMemory(ProgramBlock.get());
    FollowAnsichtMnu();
    ProgressBar->setMaximum(0x7FFF);
    ProgressBar->setValue(ProgramBlock->BaseAddress);
    ProgressBar->setMinimum(ProgramBlock->BaseAddress);
    UpdateActions();
}

void TK7MemLoaderFm::FormDestroy()
{
    if (Destroyed)
        return;
    Destroyed = true;
    // The frequency page's fields may still lose the focus as the window
    // goes: nothing of theirs is reported any more.
    FrqCalcSheet->disconnect(this);
    QBP->Disconnect();
    SaveSettings();
}
