// The telephone the window talks to: a QBP server address (NAME, unix:PATH,
// ssh://[USER@]HOST[:PORT]/NAME), chosen on the command line or with
// "Telefon wählen...", on the arrow beside the connection button and on its
// context menu, kept between runs, and shown in the title so that nobody
// loads the wrong bench.

#include "app/K7MemLoad.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <stdexcept>

namespace {

const QString WindowTitle = QStringLiteral("K7 Memory Loader");

TServerAddress ReadAddress(const QString& text)
{
    QString error;
    const std::optional<TServerAddress> address = ParseServerAddress(text, &error);
    if (!address)
        throw std::runtime_error(error.toStdString());
    return *address;
}

} // namespace

void TK7MemLoaderFm::SetUpServerChoice()
{
    ConSetupBtn->setContextMenuPolicy(Qt::ActionsContextMenu);
    ConSetupBtn->addAction(ServerChoiceMnu);
    // A command one sees: the arrow beside the connection button, as beside
    // the folder button, holds the connection and the choice of telephone.
    ConSetupMnu = new QMenu(this);
    ConSetupMnu->setObjectName(QStringLiteral("ConSetupMnu"));
    ConSetupMnu->setToolTipsVisible(true);
    ConSetupMnu->addAction(ConSetupAct);
    ConSetupMnu->addAction(ServerChoiceMnu);
    ConSetupMnuBtn = new QToolButton(ToolBar);
    ConSetupMnuBtn->setObjectName(QStringLiteral("ConSetupMnuBtn"));
    ConSetupMnuBtn->setAutoRaise(true);
    ConSetupMnuBtn->setFocusPolicy(Qt::NoFocus);
    ConSetupMnuBtn->setArrowType(Qt::DownArrow);
    ConSetupMnuBtn->setPopupMode(QToolButton::InstantPopup);
    ConSetupMnuBtn->setToolTip(QStringLiteral("Verbindung und Telefon wählen"));
    ConSetupMnuBtn->setFixedSize(OpenMnuBtn->size());
    ConSetupMnuBtn->setMenu(ConSetupMnu);
    ToolBar->addWidget(ConSetupMnuBtn);
    ToolBar->resize(std::max(ToolBar->width(), ToolBar->sizeHint().width()), ToolBar->height());
    // A stored address that no longer reads as one leaves the default.
    QString ignored;
    const std::optional<TServerAddress> stored = ParseServerAddress(StoredServerAddress(), &ignored);
    ShowServer(stored ? *stored : QBP->Address());
}

void TK7MemLoaderFm::ChooseServer(const QString& text, bool remember)
{
    const TServerAddress address = ReadAddress(text);
    if (remember)
        StoreServerAddress(address.Text());
    ShowServer(address);
}

void TK7MemLoaderFm::ShowServer(const TServerAddress& address)
{
    // The next request connects to the new server; work under way ends.
    if (Conversation->UploadUnderWay() || Conversation->Awaiting())
        Conversation->Cancel();
    QBP->Disconnect();
    QBP->SetAddress(address);
    const bool usual = address.Kind == TServerAddress::Local && address.Name == QbpDefaultServerName;
    setWindowTitle(usual ? WindowTitle : WindowTitle + QStringLiteral(" \u2013 ") + address.Text());
}

void TK7MemLoaderFm::ServerChoiceMnuClick()
{
    bool chosen = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Telefon wählen"),
        QStringLiteral("Adresse des QBP-Servers:\nNAME auf diesem Rechner, unix:PFAD eines Sockets\n"
                       "oder ssh://[BENUTZER@]RECHNER[:PORT]/NAME auf einem anderen Rechner"),
        QLineEdit::Normal, QBP->Address().Text(), &chosen);
    if (chosen)
        ChooseServer(text.trimmed(), true);
}
