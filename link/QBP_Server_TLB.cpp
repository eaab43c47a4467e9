#include "link/QBP_Server_TLB.h"

#include "link/SshTransport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <signal.h>
#endif

namespace {

constexpr int ConnectAttemptMs = 1000;
constexpr int StartPollMs = 10;

const QString LocalLostText = QStringLiteral("Die Verbindung zum QBP-Server ist abgebrochen");
const QString WaitAbandonedText = QStringLiteral("Das Warten wurde abgebrochen");

// Whether the process of that id has ended. A process started detached is
// no child of ours, so nothing tells us: we look.
bool ProcessEnded(qint64 pid)
{
#ifdef Q_OS_WIN
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true;
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
#else
    if (::kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
#ifdef Q_OS_LINUX
    // Ended, but not yet reaped by whoever has taken it over.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')');
        return name >= 0 && line.mid(name + 2, 1) == "Z";
    }
#endif
    return false;
#endif
}

// The last line a server wrote before it ended, without its program name.
QString LastLogLine(const QString& logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return LastServerMessage(log.readAll());
}

} // namespace

TQBP_AutoServ::TQBP_AutoServ(QObject* parent)
    : TDeviceLink(parent)
{
}

TQBP_AutoServ::~TQBP_AutoServ()
{
    Disconnect();
}

void TQBP_AutoServ::SetAddress(const TServerAddress& address)
{
    Where = address;
    if (address.Kind == TServerAddress::Local)
        ServerName = address.Name;
}

TServerAddress TQBP_AutoServ::Address() const
{
    if (Where.Kind != TServerAddress::Local)
        return Where;
    TServerAddress local;
    local.Name = ServerName;
    return local;
}

void TQBP_AutoServ::Connect()
{
    // A server that is just dying may still take a connection and then drop
    // it; the second attempt finds it gone and starts a new one. A login
    // through ssh that failed is not tried twice.
    for (int attempt = 1;; ++attempt) {
        try {
            ConnectOnce();
            return;
        } catch (const TQbpConnectionLost&) {
            if (attempt == 2 || Where.Kind == TServerAddress::Ssh)
                throw;
        }
    }
}

void TQBP_AutoServ::ConnectOnce()
{
    // Called again from the event loop while a server starts or the login
    // goes on: that call cannot wait for the wait it is part of.
    if (Waiting) {
        if (Where.Kind == TServerAddress::Ssh)
            throw std::runtime_error(
                QStringLiteral("Die Verbindung zu %1 wird gerade aufgebaut").arg(Where.Host).toStdString());
        throw std::runtime_error(QStringLiteral("Der QBP-Server \"%1\" wird gerade gestartet").arg(ServerName).toStdString());
    }
    if (Link)
        return;
    if (Where.Kind == TServerAddress::Ssh) {
        Ssh = ConnectSsh();
        Attach(Ssh);
        connect(Ssh, &QProcess::finished, this, [this] {
            if (!InCall)
                SocketLost();
        });
    } else {
        Socket = ConnectLocal();
        Attach(Socket);
        connect(Socket, &QLocalSocket::disconnected, this, [this] {
            if (!InCall)
                SocketLost();
        });
    }
    try {
        // Far away, the first answer waits for the login and perhaps the
        // far server's start, with the event loop running; ssh's own
        // failures end the wait early.
        if (Ssh) {
            emit WaitNotice(QStringLiteral("Anmeldung bei %1...").arg(Where.Host));
            const auto over = qScopeGuard([this] { emit WaitNotice(QString()); });
            Exchange(TQbpOperation::Hello, HelloArgument(QbpProtocolVersion), qMax(CallTimeoutMs, StartTimeoutMs), true);
        } else {
            Exchange(TQbpOperation::Hello, HelloArgument(QbpProtocolVersion));
        }
    } catch (...) {
        DropSocket();
        throw;
    }
    if (Ssh)
        Ssh->Greeted = true;
}

void TQBP_AutoServ::Attach(QIODevice* link)
{
    Link = link;
    ++Connection;
    connect(Link, &QIODevice::readyRead, this, [this] {
        if (!InCall)
            ReadFrames();
    });
}

QLocalSocket* TQBP_AutoServ::ConnectLocal()
{
    auto* socket = new QLocalSocket(this);
    try {
        if (!TryConnect(*socket)) {
            // A socket given by its path belongs to a server started elsewhere.
            if (Where.Kind == TServerAddress::SocketPath)
                throw std::runtime_error(QStringLiteral("Am Socket \"%1\" antwortet kein QBP-Server")
                                             .arg(QDir::toNativeSeparators(LocalSocketName()))
                                             .toStdString());
            if (ConnectKind == ckRunningInstance)
                throw std::runtime_error(
                    QStringLiteral("Der QBP-Server \"%1\" läuft nicht").arg(ServerName).toStdString());
            const QString logPath = QbpServerFile(LocalSocketName(), QStringLiteral("log"));
            AwaitStartedServer(*socket, StartServer(logPath), logPath);
        }
    } catch (...) {
        delete socket;
        throw;
    }
    return socket;
}

TSshTransport* TQBP_AutoServ::ConnectSsh()
{
    auto* ssh = new TSshTransport(Where, this);
    try {
        ssh->Begin();
    } catch (...) {
        delete ssh;
        throw;
    }
    return ssh;
}

QString TQBP_AutoServ::LocalSocketName() const
{
    if (Where.Kind == TServerAddress::SocketPath)
        return QFileInfo(Where.Path).absoluteFilePath();
    return QbpSocketName(ServerName);
}

bool TQBP_AutoServ::TryConnect(QLocalSocket& socket) const
{
    socket.abort();
    socket.connectToServer(LocalSocketName());
    return socket.waitForConnected(ConnectAttemptMs);
}

bool TQBP_AutoServ::LinkOpen() const
{
    if (Ssh)
        return Ssh->Running();
    return Socket && Socket->state() == QLocalSocket::ConnectedState;
}

QString TQBP_AutoServ::LostText() const
{
    return Ssh ? Ssh->EndText() : LocalLostText;
}

QString FindServerProgram(const QString& ownFolder)
{
    const QString beside = QDir(ownFolder).filePath(QStringLiteral("qbp-server"));
    if (QFileInfo(beside).isExecutable() || QFileInfo(beside + QStringLiteral(".exe")).isExecutable())
        return beside;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("qbp-server"));
    return onPath.isEmpty() ? beside : onPath;
}

qint64 TQBP_AutoServ::StartServer(const QString& logPath)
{
    const QString program = ServerProgram.isEmpty()
        ? FindServerProgram(QCoreApplication::applicationDirPath())
        : ServerProgram;
    const QString shown = QDir::toNativeSeparators(program);
    // The user reads the cause; the system's own text would be English.
    const auto fail = [&shown](const QString& cause) {
        throw std::runtime_error(QStringLiteral("Der QBP-Server \"%1\" %2").arg(shown, cause).toStdString());
    };
    const QFileInfo info(program);
    if (!info.exists())
        fail(ServerProgram.isEmpty() ? QStringLiteral("wurde neben dem Lader nicht gefunden")
                                     : QStringLiteral("wurde nicht gefunden"));
    if (!info.isFile() || !info.isExecutable())
        fail(QStringLiteral("ist kein ausführbares Programm"));
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--name"), ServerName, QStringLiteral("--auto-exit")});
    // A log that cannot be made costs only the reason of a failed start.
    QFile log(logPath);
    if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log.close();
        process.setStandardErrorFile(logPath);
    }
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        fail(QStringLiteral("kann nicht gestartet werden"));
    return pid;
}

// Tries to connect every few milliseconds until the server answers, its
// process has ended or the start time is over. The event loop runs
// meanwhile, so the window keeps painting; user input waits, and so do the
// link's own events.
void TQBP_AutoServ::AwaitStartedServer(QLocalSocket& socket, qint64 pid, const QString& logPath)
{
    enum { Waiting, Answered, Ended, Overdue } outcome = Waiting;
    const QString socketName = LocalSocketName();
    const QDeadlineTimer deadline(StartTimeoutMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(StartPollMs);
    const auto look = [&] {
        if (outcome != Waiting)
            return;
        if (socket.state() == QLocalSocket::UnconnectedState)
            socket.connectToServer(socketName);
        if (socket.state() == QLocalSocket::ConnectedState)
            outcome = Answered;
        else if (ProcessEnded(pid))
            outcome = Ended;
        else if (deadline.hasExpired())
            outcome = Overdue;
        if (outcome != Waiting)
            loop.quit();
    };
    connect(&poll, &QTimer::timeout, &loop, look);
    connect(&socket, &QLocalSocket::connected, &loop, look);
    poll.start();
    emit WaitNotice(QStringLiteral("Der QBP-Server \"%1\" wird gestartet...").arg(ServerName));
    const bool abandoned = RunWaitLoop(loop);
    emit WaitNotice(QString());
    socket.disconnect(&loop);
    // The server started goes by itself when no client comes.
    if (abandoned)
        throw std::runtime_error(WaitAbandonedText.toStdString());
    // Of servers started at the same moment, one serves and the others end.
    if (outcome == Answered || (outcome == Ended && TryConnect(socket)))
        return;
    if (outcome == Overdue)
        throw std::runtime_error(
            QStringLiteral("Der gestartete QBP-Server \"%1\" meldet sich nicht").arg(ServerName).toStdString());
    const QString reason = LastLogLine(logPath);
    throw std::runtime_error(
        (reason.isEmpty()
             ? QStringLiteral("Der gestartete QBP-Server \"%1\" hat sich gleich wieder beendet, ohne einen Grund zu nennen")
                   .arg(ServerName)
             : QStringLiteral("Der gestartete QBP-Server \"%1\" hat sich gleich wieder beendet: %2").arg(ServerName, reason))
            .toStdString());
}

void TQBP_AutoServ::AbandonWait()
{
    if (!Waiting)
        return;
    WaitAbandoned = true;
    Waiting->quit();
}

// A long wait runs the event loop, so the window keeps painting; user
// input waits, and so do the link's own events, held back until it is over.
bool TQBP_AutoServ::RunWaitLoop(QEventLoop& loop)
{
    WaitAbandoned = false;
    Waiting = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    Waiting = nullptr;
    if (!PendingEvents.empty() && !DeliveryQueued) {
        DeliveryQueued = true;
        QMetaObject::invokeMethod(this, &TQBP_AutoServ::DeliverEvent, Qt::QueuedConnection);
    }
    return WaitAbandoned;
}

void TQBP_AutoServ::Disconnect()
{
    PendingEvents.clear();
    if (!Link)
        return;
    Link->disconnect(this);
    if (Ssh) {
        Ssh->End();
    } else {
        Socket->flush();
        Socket->disconnectFromServer();
    }
    DropSocket();
}

void TQBP_AutoServ::DropSocket()
{
    if (!Link)
        return;
    Link->disconnect(this);
    if (Ssh) {
        Ssh->Stop();
    } else {
        Socket->abort();
    }
    Link->deleteLater();
    Link = nullptr;
    Socket = nullptr;
    Ssh = nullptr;
    Decoder = TQbpFrameDecoder();
    ProtocolBroken = false;
    ServerQuit = false;
}

void TQBP_AutoServ::SocketLost()
{
    const bool announced = ServerQuit;
    const QString lost = LostText();
    DropSocket();
    if (!announced)
        QueueEvent({0, {}, lost, Connection});
}

std::string TQBP_AutoServ::CallError(TQbpOperation operation, const QString& text)
{
    return QStringLiteral("%1 (%2)").arg(text, QbpOperationName(std::uint8_t(operation))).toStdString();
}

void TQBP_AutoServ::FailCall(TQbpOperation operation, const QString& text)
{
    throw std::runtime_error(CallError(operation, text));
}

TQbpResult TQBP_AutoServ::Call(TQbpOperation operation, const QByteArray& argument)
{
    Connect();
    return Exchange(operation, argument);
}

TQbpResult TQBP_AutoServ::Exchange(TQbpOperation operation, const QByteArray& argument, int waitMs, bool painting)
{
    const std::uint32_t id = NextCallId++;
    // A call too long for a frame fails before anything is sent or awaited.
    QByteArray frame;
    try {
        frame = EncodeCall({id, std::uint8_t(operation), argument});
    } catch (const TQbpFrameTooLong& tooLong) {
        FailCall(operation, QString::fromUtf8(tooLong.what()));
    }
    AwaitedId = id;
    AwaitedResult.reset();
    InCall = true;
    Link->write(frame);
    const QDeadlineTimer deadline(waitMs > 0 ? waitMs : CallTimeoutMs);
    QString failure;
    bool lost = false;
    while (true) {
        ReadFrames();
        if (AwaitedResult)
            break;
        if (ProtocolBroken) {
            failure = QStringLiteral("Der QBP-Server sendet Unverständliches");
        } else if (!LinkOpen()) {
            failure = LostText();
            lost = true;
        } else if (deadline.hasExpired()) {
            failure = QStringLiteral("Der QBP-Server antwortet nicht");
        }
        if (!failure.isEmpty())
            break;
        const int remainingMs = int(qMax<qint64>(1, deadline.remainingTime()));
        if (painting) {
            QEventLoop loop;
            QTimer::singleShot(remainingMs, &loop, &QEventLoop::quit);
            connect(Link, &QIODevice::readyRead, &loop, &QEventLoop::quit);
            if (Ssh)
                connect(Ssh, &QProcess::finished, &loop, &QEventLoop::quit);
            if (RunWaitLoop(loop)) {
                failure = WaitAbandonedText;
                break;
            }
        } else {
            Link->waitForReadyRead(remainingMs);
        }
    }
    InCall = false;
    AwaitedId = 0;
    if (!failure.isEmpty()) {
        DropSocket();
        if (lost)
            throw TQbpConnectionLost(CallError(operation, failure));
        FailCall(operation, failure);
    }
    const TQbpResult result = *AwaitedResult;
    // The server may have gone, or sent what no frame is, right after
    // answering: that is noticed here, since the socket's signals were held
    // back during the call. A failed call reports it by its error.
    if (ProtocolBroken || !LinkOpen()) {
        if (result.Failed)
            DropSocket();
        else
            SocketLost();
    }
    if (result.Failed)
        FailCall(operation, QString::fromUtf8(result.Data));
    return result;
}

void TQBP_AutoServ::ReadFrames()
{
    if (!Link)
        return;
    Decoder.Append(Link->readAll());
    TQbpFrame frame;
    while (!ProtocolBroken) {
        const TQbpFrameDecoder::TStatus status = Decoder.Next(frame);
        if (status == TQbpFrameDecoder::NeedMore)
            break;
        if (status == TQbpFrameDecoder::Malformed) {
            ProtocolBroken = true;
        } else if (frame.Type == TQbpFrameType::Result) {
            const std::optional<TQbpResult> result = DecodeResult(frame.Body);
            ProtocolBroken = !result;
            // Results of calls that gave up waiting are dropped.
            if (result && AwaitedId != 0 && result->Id == AwaitedId)
                AwaitedResult = result;
        } else if (frame.Type == TQbpFrameType::Event) {
            const std::optional<TQbpEvent> event = DecodeEvent(frame.Body);
            ProtocolBroken = !event;
            if (event && event->DispatchId >= std::uint8_t(TQbpEventId::OnStartUp)
                && event->DispatchId <= std::uint8_t(TQbpEventId::OnTimeOut)) {
                if (event->DispatchId == std::uint8_t(TQbpEventId::OnQuit))
                    ServerQuit = true;
                QueueEvent({event->DispatchId, event->Data, {}, Connection});
            }
        } else {
            ProtocolBroken = true; // a server makes no calls
        }
    }
    if (ProtocolBroken && !InCall)
        SocketLost();
}

void TQBP_AutoServ::QueueEvent(TPendingEvent event)
{
    PendingEvents.push_back(std::move(event));
    if (!DeliveryQueued) {
        DeliveryQueued = true;
        QMetaObject::invokeMethod(this, &TQBP_AutoServ::DeliverEvent, Qt::QueuedConnection);
    }
}

// One event per pass of the event loop; the next is queued before this one
// is emitted, so a handler's modal box still sees the events behind it.
void TQBP_AutoServ::DeliverEvent()
{
    DeliveryQueued = false;
    // Delivered once the start is over (AwaitStartedServer).
    if (PendingEvents.empty() || Waiting)
        return;
    const TPendingEvent event = std::move(PendingEvents.front());
    PendingEvents.pop_front();
    if (!PendingEvents.empty()) {
        DeliveryQueued = true;
        QMetaObject::invokeMethod(this, &TQBP_AutoServ::DeliverEvent, Qt::QueuedConnection);
    }
    const bool current = event.Connection == ConnectionNumber();
    // The end of a connection is told unless a newer one has been made
    // since: the work on that one is not its to end.
    const bool newest = event.Connection == Connection;
    switch (event.DispatchId) {
    case 0:
        if (newest)
            emit OnConnectionLost(this, event.Message);
        break;
    case std::uint8_t(TQbpEventId::OnQuit):
        if (newest)
            emit OnQuit(this);
        break;
    case std::uint8_t(TQbpEventId::OnStartUp):
        if (current)
            emit OnStartUp(this);
        break;
    case std::uint8_t(TQbpEventId::OnReceive):
        if (current)
            emit OnReceive(this, QVariant(event.Data));
        break;
    case std::uint8_t(TQbpEventId::OnTimeOut):
        if (current)
            emit OnTimeOut(this);
        break;
    }
}

bool TQBP_AutoServ::QuitAnnounced() const
{
    return std::any_of(PendingEvents.begin(), PendingEvents.end(), [this](const TPendingEvent& event) {
        return event.DispatchId == std::uint8_t(TQbpEventId::OnQuit) && event.Connection == Connection;
    });
}

void TQBP_AutoServ::ShowConnectDialog(const QRect& beside)
{
    Call(TQbpOperation::ShowConnectDialog, beside.isValid() ? WindowArgument(beside) : QByteArray());
}

std::int16_t TQBP_AutoServ::SendCommand(std::uint8_t command)
{
    return Call(TQbpOperation::SendCommand, QByteArray(1, char(command))).Value;
}

std::int16_t TQBP_AutoServ::OpenChannel(std::uint8_t channel)
{
    Refusal.clear();
    const TQbpResult result = Call(TQbpOperation::OpenChannel, QByteArray(1, char(channel)));
    if (result.Value == QbpFalse)
        Refusal = QString::fromUtf8(result.Data);
    return result.Value;
}

std::int16_t TQBP_AutoServ::CloseChannel()
{
    return Call(TQbpOperation::CloseChannel).Value;
}

std::int16_t TQBP_AutoServ::SendBlock(const QByteArray& block)
{
    return Call(TQbpOperation::SendBlock, block).Value;
}

void TQBP_AutoServ::Configure(const QString& settings)
{
    Call(TQbpOperation::Configure, settings.toUtf8());
}

QString TQBP_AutoServ::LineState()
{
    return QString::fromUtf8(Call(TQbpOperation::LineState).Data);
}

void TQBP_AutoServ::SaveRam(const QString& fileName)
{
    Call(TQbpOperation::SaveRam, fileName.toUtf8());
}
