#include "cli/Watch.h"

#include "rules/ErrorText.h"
#include "rules/ProgramImage.h"

#include <QEventLoop>
#include <QTime>
#include <stdexcept>

namespace {

// How often a watch with --no-start looks for the server while a build waits for it.
constexpr int ServerRetryMs = 1000;

} // namespace

TK7Watch::TK7Watch(TLoadOptions options, QObject* parent)
    : TK7Load(std::move(options), parent)
{
    Files.SetSettleMs(Options.SettleMs);
    connect(&Files, &TFileWatch::Changed, this, &TK7Watch::NewBuild);
    connect(&Files, &TFileWatch::FolderGone, this, [this](const QString& folder) {
        FolderGone = folder;
        if (Idle)
            Idle->quit();
    });
    // The blocks of an upload begin to go once the telephone has identified itself.
    connect(&Conversation, &TConversation::UploadChanged, this, &TK7Watch::SupersedeUpload);
    // Between loads nobody else hears of the server's end.
    connect(&Link, &TDeviceLink::OnQuit, this, [this] { ServerLost(ServerEndedText()); });
    connect(&Link, &TDeviceLink::OnConnectionLost, this,
            [this](QObject*, const QString& message) { ServerLost(ErrorReportText(message)); });
    ServerRetry.setSingleShot(true);
    ServerRetry.setInterval(ServerRetryMs);
    connect(&ServerRetry, &QTimer::timeout, this, [this] {
        if (Idle)
            Idle->quit();
    });
}

int TK7Watch::Watch()
{
    SetUpLink();
    Summary.File = Options.File;
    QString error;
    if (!Files.Watch(Options.File, LookAt(Options.File), &error)) {
        End(TLoadOutcome::FileRefused, ErrorReportText(error));
        Summary.Outcome = TLoadOutcome::FileRefused;
        Report();
        return Summary.ExitCode();
    }
    emit Said(QStringLiteral("Beobachte \"%1\": jede neue Fassung wird geladen, Strg+C beendet.").arg(Options.File));
    BuildWaits = true;
    bool endSaid = false;
    while (!Interrupted && FolderGone.isEmpty()) {
        if (BuildWaits && (!WaitingForServer || ServerBack())) {
            LoadBuild();
            endSaid = Interrupted && Summary.Outcome == TLoadOutcome::Interrupted;
            continue;
        }
        QEventLoop idle;
        Idle = &idle;
        idle.exec();
        Idle = nullptr;
    }
    ServerRetry.stop();
    Files.Stop();
    Link.CloseAndDisconnect();
    if (!FolderGone.isEmpty() && !Interrupted) {
        Summary = TLoadResult{};
        Summary.File = Options.File;
        End(TLoadOutcome::FileRefused, ErrorReportText(WatchedFolderGoneText(FolderGone) + QStringLiteral(": die Beobachtung endet")));
        Summary.Outcome = TLoadOutcome::FileRefused;
        Report();
        return Summary.ExitCode();
    }
    // A load that a quit signal ended has said so with its figures.
    if (!endSaid)
        emit Said(QStringLiteral("Beobachtung beendet."));
    Summary.Outcome = TLoadOutcome::Interrupted;
    return Summary.ExitCode();
}

void TK7Watch::Quit(int signalNumber)
{
    Interrupt(signalNumber);
    ServerRetry.stop();
    if (Idle)
        Idle->quit();
}

void TK7Watch::NewBuild(const TFileLook& look)
{
    BuildWaits = true;
    // A file gone or unreadable leaves the upload of the build before it
    // going: it is said when that has ended.
    if (look.Kind == TFileLook::File && look.Readable)
        SupersedeUpload();
    if (Idle)
        Idle->quit();
}

// Only while the telephone takes the blocks: while a channel opens or a
// login goes on, the link is busy, and the upload is ended when its blocks
// begin to go.
void TK7Watch::SupersedeUpload()
{
    if (!BuildWaits || !Loop || !Conversation.UploadUnderWay())
        return;
    if (Conversation.Phase() != TPhase::Identifying && Conversation.Phase() != TPhase::Transferring)
        return;
    Superseding = true;
    Conversation.Cancel();
}

void TK7Watch::LoadBuild()
{
    BuildWaits = false;
    Superseding = false;
    ServerLossSaid = false;
    Summary = TLoadResult{};
    Summary.File = Options.File;
    Clock.start();
    // Read as the watch saw it settle, and unchanged while it is read: a
    // build that lands meanwhile is reported by the watch once it has
    // settled, and loaded then.
    const TFileLook before = LookAt(Options.File);
    if (before != Files.Settled())
        return;
    TByteArray image;
    const std::optional<TLoadOutcome> refused = ReadProgram(&image);
    if (LookAt(Options.File) != before)
        return;
    if (refused) {
        Summary.Outcome = *refused;
        Report();
        return;
    }
    if (image == LoadedWhole) {
        End(TLoadOutcome::Done, UnchangedProgramText());
        Summary.Outcome = TLoadOutcome::Done;
        Summary.Seconds = double(Clock.nsecsElapsed()) / 1e9;
        Report(QStringLiteral("unchanged"));
        return;
    }

    TLoadOutcome outcome = Upload(image);
    QString message = Summary.Message;
    TakeFigures(outcome);
    if (outcome == TLoadOutcome::Done)
        LoadedWhole = image;
    else if (Conversation.ProgramHeld() == TProgramHeld::Part)
        LoadedWhole.clear();
    if (outcome == TLoadOutcome::Done && Options.Run) {
        outcome = Step([this] { Conversation.Run(); });
        message += QLatin1Char(' ') + Summary.Message;
        Summary.Outcome = outcome;
        Summary.Seconds = double(Clock.nsecsElapsed()) / 1e9;
    }
    if (outcome == TLoadOutcome::NoServer && !Link.Connected())
        ServerLossSaid = true;
    // Without a server to start, the build waits for one.
    if (outcome == TLoadOutcome::NoServer && !Link.Connected() && Options.NoStart && !Interrupted) {
        BuildWaits = true;
        WaitingForServer = true;
        ServerRetry.start();
        message += QStringLiteral(" Die Fassung wird geladen, sobald er wieder läuft.");
    }
    if (Superseding && !Interrupted) {
        Summary.Message = message + QStringLiteral(" Eine neuere Fassung wird geladen.");
        // Nothing ended with it: the newer build is loaded next.
        Report(QStringLiteral("superseded"), false);
        return;
    }
    Summary.Message = message;
    Report();
}

// The line said of a build, and its JSON object: today's object of k7load,
// its outcome named anew where the watch has one of its own.
void TK7Watch::Report(const QString& outcomeName, bool ends)
{
    QJsonObject json = Summary.ToJson();
    if (!outcomeName.isEmpty())
        json.insert(QStringLiteral("outcome"), outcomeName);
    if (!ends)
        json.insert(QStringLiteral("exitCode"), QJsonValue());
    QString line = Summary.Message;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool failed = Summary.Outcome != TLoadOutcome::Done;
    emit BuildEnded(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + line, failed, json);
}

// Told once, between loads; a load that ends for it says it itself.
void TK7Watch::ServerLost(const QString& text)
{
    if (Loop || ServerLossSaid)
        return;
    ServerLossSaid = true;
    emit Said(text + QStringLiteral(" Die Beobachtung geht weiter."));
}

// With --no-start: whether the server runs again, asked quietly.
bool TK7Watch::ServerBack()
{
    try {
        Link.Connect();
    } catch (const std::exception&) {
        if (!Interrupted)
            ServerRetry.start();
        return false;
    }
    WaitingForServer = false;
    return true;
}
