#include "link/QBP_Server_TLB.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSysInfo>
#include <QtEndian>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

const QString WaitAbandonedText = QStringLiteral("Das Warten wurde abgebrochen");
const QString OtherCallText = QStringLiteral("Ein anderer Aufruf wartet noch auf den QBP-Server");
const QString GarbledText = QStringLiteral("Der QBP-Server sendet Unverständliches");

// The account this program runs as, as the system names it.
QString OwnUser()
{
#ifdef Q_OS_UNIX
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    return qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
}

// A call too long for a frame fails before anything is sent or held.
void RequireFits(TQbpOperation operation, const QByteArray& argument)
{
    try {
        (void)EncodeCall({0, std::uint8_t(operation), argument});
    } catch (const TQbpFrameTooLong& tooLong) {
        throw std::runtime_error(QbpCallErrorText(operation, QString::fromUtf8(tooLong.what())).toStdString());
    }
}

} // namespace

struct TQBP_AutoServ::TWait {
    QEventLoop Loop;
    bool Abandoned = false;
};

TQBP_AutoServ::TQBP_AutoServ(QObject* parent)
    : TDeviceLink(parent)
{
    PostedOverdue.setSingleShot(true);
    connect(&PostedOverdue, &QTimer::timeout, this, [this] {
        if (!Transport || Posted.empty())
            return;
        // A service call waiting meanwhile has a bound of its own; this one is looked at after it.
        if (InCall) {
            PostedOverdue.start(CallTimeoutMs);
            return;
        }
        const TQbpOperation oldest = Posted.begin()->second.Operation;
        if (!Greeted)
            NotGreeted(Transport->OverdueText(), false);
        else
            Lose(QbpCallErrorText(oldest, Transport->OverdueText()));
    });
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

// ---- the connection

void TQBP_AutoServ::BeginConnection()
{
    if (Transport)
        return;
    ++Connection;
    Version = QbpProtocolVersion;
    Attempt = 1;
    Open();
}

void TQBP_AutoServ::Open()
{
    Greeted = false;
    try {
        Transport = OpenTransport(Address(), ConnectKind, ServerProgram, this);
    } catch (const std::exception& error) {
        Lose(QString::fromUtf8(error.what()));
        return;
    }
    connect(Transport.get(), &TTransport::Activity, this, [this] {
        if (!InCall)
            ReadFrames();
    });
    Notice = Transport->WaitNotice();
    if (!Notice.isEmpty())
        emit WaitNotice(Notice);
    Transport->Write(Caller.Post(TQbpOperation::Hello, HelloArgument(Version)));
    Posted[Caller.LastId()] = TCall(TQbpOperation::Hello, {}, TPurpose::Greeting);
    PostedOverdue.start(Notice.isEmpty() ? CallTimeoutMs : qMax(CallTimeoutMs, StartTimeoutMs));
}

void TQBP_AutoServ::Greeting(const TQbpResult& result)
{
    if (result.Failed) {
        NotGreeted(QString::fromUtf8(result.Data), true);
        return;
    }
    Transport->Greeted();
    Greeted = true;
    // What both sides speak: the older of the two.
    ServerVersion = std::min(Version, result.Data.size() >= 2 ? qFromBigEndian<std::uint16_t>(result.Data.constData())
                                                              : std::uint16_t(1));
    if (!Notice.isEmpty()) {
        Notice.clear();
        emit WaitNotice(QString());
    }
    // Servers before version 3 know no Introduce.
    if (ServerVersion >= 3)
        Introduce();
    WriteHeld();
}

// What waits goes in order, up to and with an OpenChannel: what follows it
// waits for its result, so that it never reaches another channel.
void TQBP_AutoServ::WriteHeld()
{
    while (Greeted && !ChannelAwaited && !Held.empty()) {
        const TCall call = Held.front();
        Held.pop_front();
        Write(call);
        ChannelAwaited = call.Purpose == TPurpose::Channel;
    }
}

void TQBP_AutoServ::NotGreeted(const QString& reason, bool refused)
{
    const bool reached = Transport->Reached();
    const bool again = refused ? Version > QbpOldestProtocolVersion : reached && Transport->TryAgain() && Attempt < 2;
    if (again) {
        // A server that is just dying may still take a connection and then
        // drop it; the second attempt finds it gone and starts a new one. A
        // server older than this side refuses its version: the next
        // connection speaks the version before. What was posted meanwhile
        // goes on the next one.
        Version -= refused ? 1 : 0;
        Attempt += refused ? 0 : 1;
        const std::deque<TCall> held = std::move(Held);
        DropSocket();
        Held = held;
        Open();
        return;
    }
    // Nothing reached the server: the reason is the transport's own, and a
    // server that could not start is not started once more.
    Lose(reached ? QbpCallErrorText(TQbpOperation::Hello, reason) : reason);
}

// Its answer is not awaited: it carries nothing this side needs.
void TQBP_AutoServ::Introduce()
{
    const QString report = QStringLiteral("user=%1\nhost=%2\nprogram=%3\n")
                               .arg(OwnUser(), QSysInfo::machineHostName(), QCoreApplication::applicationName());
    Write(TCall(TQbpOperation::Introduce, report.toUtf8(), TPurpose::Ignored));
}

void TQBP_AutoServ::Connect()
{
    ++ServiceWaits;
    const auto over = qScopeGuard([this] { --ServiceWaits; });
    BeginConnection();
    const QDeadlineTimer deadline(Notice.isEmpty() ? CallTimeoutMs : qMax(CallTimeoutMs, StartTimeoutMs));
    QString failure;
    while (Transport && !Greeted && failure.isEmpty()) {
        if (InCall)
            failure = OtherCallText;
        else if (deadline.hasExpired())
            failure = Transport->OverdueText();
        else if (!Pause(deadline))
            failure = WaitAbandonedText;
        else
            ReadFrames();
    }
    if (Transport && Greeted)
        return;
    if (Transport) {
        DropSocket();
        throw std::runtime_error(failure.toStdString());
    }
    throw std::runtime_error(LastLoss.toStdString());
}

void TQBP_AutoServ::AbandonWait()
{
    if (!Waiting)
        return;
    Waiting->Abandoned = true;
    Waiting->Loop.quit();
}

bool TQBP_AutoServ::Pause(const QDeadlineTimer& deadline)
{
    const int remainingMs = int(qMax<qint64>(1, deadline.remainingTime()));
    if (Transport->WaitNotice().isEmpty()) {
        Transport->WaitForBytes(remainingMs);
        return true;
    }
    // The window keeps painting; user input waits, and so do the link's own
    // events, held back until the wait is over.
    TWait wait;
    QTimer::singleShot(remainingMs, &wait.Loop, &QEventLoop::quit);
    connect(Transport.get(), &TTransport::Activity, &wait.Loop, &QEventLoop::quit);
    Waiting = &wait;
    wait.Loop.exec(QEventLoop::ExcludeUserInputEvents);
    Waiting = nullptr;
    if (!PendingEvents.empty() && !DeliveryQueued) {
        DeliveryQueued = true;
        QMetaObject::invokeMethod(this, &TQBP_AutoServ::DeliverEvent, Qt::QueuedConnection);
    }
    return !wait.Abandoned;
}

void TQBP_AutoServ::CloseAndDisconnect()
{
    if (!Transport)
        return;
    CloseChannel();
    // A service call is answered only after what was posted before it.
    try {
        if (Transport && Greeted)
            Exchange(TQbpOperation::LineState, {});
    } catch (const std::exception&) {
    }
    Disconnect();
}

void TQBP_AutoServ::Disconnect()
{
    PendingEvents.clear();
    Held.clear();
    if (!Transport)
        return;
    Transport->disconnect(this);
    Transport->End();
    DropSocket();
}

void TQBP_AutoServ::DropSocket()
{
    if (!Transport)
        return;
    Transport->disconnect(this);
    Transport->Drop();
    // It may be in the middle of telling of its end.
    Transport.release()->deleteLater();
    Caller = TQbpCaller();
    PostedOverdue.stop();
    ServerVersion = 0;
    ServerQuit = false;
    Greeted = false;
    ChannelAwaited = false;
    Channel = -1;
    Held.clear();
    Posted.clear();
    Named.clear();
    AnswersDue.clear();
    if (!Notice.isEmpty()) {
        Notice.clear();
        emit WaitNotice(QString());
    }
}

void TQBP_AutoServ::Lose(const QString& reason)
{
    // The conversation waits for what it posted; a service call that waits
    // for the connection tells its own caller.
    const bool awaited = !Held.empty() || !Named.empty() || !AnswersDue.empty()
                      || std::any_of(Posted.begin(), Posted.end(), [](const auto& posted) {
                             return posted.second.Purpose != TPurpose::Greeting && posted.second.Purpose != TPurpose::Ignored;
                         });
    LastLoss = reason;
    DropSocket();
    Held.clear();
    if (awaited || ServiceWaits == 0)
        QueueEvent({TPendingEvent::Lost, {}, 0, reason, false, Connection});
}

void TQBP_AutoServ::SocketLost()
{
    if (!Greeted) {
        NotGreeted(Transport->LossText(), false);
        return;
    }
    if (ServerQuit) {
        DropSocket();
        return;
    }
    Lose(Transport->LossText());
}

// ---- the conversation's calls

TRequestId TQBP_AutoServ::Post(TCall call)
{
    RequireFits(call.Operation, call.Argument);
    if (call.Purpose == TPurpose::Channel || call.Purpose == TPurpose::State || !call.Sent.isNull())
        call.Request = ++LastRequest;
    const TRequestId request = call.Request;
    BeginConnection();
    if (!Transport)
        return request;
    Held.push_back(std::move(call));
    WriteHeld();
    return request;
}

void TQBP_AutoServ::Write(const TCall& call)
{
    Transport->Write(Caller.Post(call.Operation, call.Argument));
    const std::uint32_t id = Caller.LastId();
    Posted[id] = call;
    if (!call.Sent.isNull()) {
        if (ServerVersion >= QbpNamedAnswersVersion)
            Named[id] = call.Request;
        else if (QbpAnswerExpected(Channel, call.Sent))
            AnswersDue.push_back(call.Request);
    }
    if (!PostedOverdue.isActive())
        PostedOverdue.start(CallTimeoutMs);
}

TRequestId TQBP_AutoServ::OpenChannel(std::uint8_t channel)
{
    TCall call(TQbpOperation::OpenChannel, QByteArray(1, char(channel)), TPurpose::Channel);
    call.Channel = channel;
    return Post(std::move(call));
}

void TQBP_AutoServ::CloseChannel()
{
    Post(TCall(TQbpOperation::CloseChannel, {}, TPurpose::Plain));
}

TRequestId TQBP_AutoServ::SendCommand(std::uint8_t command)
{
    const QByteArray request(1, char(command));
    return Post(TCall(TQbpOperation::SendCommand, request, TPurpose::Plain, request));
}

TRequestId TQBP_AutoServ::SendBlock(const QByteArray& block)
{
    return Post(TCall(TQbpOperation::SendBlock, block, TPurpose::Plain, block.isNull() ? QByteArray("") : block));
}

TRequestId TQBP_AutoServ::AskLineState()
{
    return Post(TCall(TQbpOperation::LineState, {}, TPurpose::State));
}

int TQBP_AutoServ::BlocksInFlight() const
{
    return ServerVersion >= 4 ? QueuedBlocksInFlight : 1;
}

TRequestId TQBP_AutoServ::QueueBlock(const QByteArray& block, bool beginsTurn)
{
    if (ServerVersion < 4)
        return SendBlock(block);
    return Post(TCall(TQbpOperation::QueueBlock, QueueBlockArgument(block, beginsTurn), TPurpose::Plain, block));
}

void TQBP_AutoServ::DropQueued()
{
    if (ServerVersion >= 4 && Transport)
        Post(TCall(TQbpOperation::DropQueued, {}, TPurpose::Plain));
}

// ---- reading

void TQBP_AutoServ::ReadFrames()
{
    if (!Transport)
        return;
    const std::uint64_t connection = Connection;
    TTransport* const transport = Transport.get();
    Caller.Take(Transport->ReadAll());
    for (; !Caller.Incoming.empty(); Caller.Incoming.pop_front()) {
        const TQbpCaller::TIncoming incoming = Caller.Incoming.front();
        if (incoming.Event) {
            const std::uint8_t id = incoming.Event->DispatchId;
            QByteArray data = incoming.Event->Data;
            switch (TQbpEventId(id)) {
            case TQbpEventId::OnStartUp: QueueEvent({TPendingEvent::StartUp, {}, 0, {}, false, connection}); break;
            case TQbpEventId::OnQuit:
                ServerQuit = true;
                QueueEvent({TPendingEvent::Quit, {}, 0, {}, false, connection});
                break;
            case TQbpEventId::OnReceive:
            case TQbpEventId::OnTimeOut:
            case TQbpEventId::OnDropped: {
                const TRequestId request = Answered(data);
                const auto kind = id == std::uint8_t(TQbpEventId::OnReceive) ? TPendingEvent::Receive
                                : id == std::uint8_t(TQbpEventId::OnTimeOut) ? TPendingEvent::TimeOut
                                                                              : TPendingEvent::Dropped;
                QueueEvent({kind, data, request, {}, false, connection});
                break;
            }
            default: break; // ignored, as the protocol says
            }
            continue;
        }
        TakeResult(incoming.Id, incoming.Result, incoming.Operation);
        // The result may have ended this connection, or begun the next.
        if (Transport.get() != transport)
            return;
    }
    if (Posted.empty())
        PostedOverdue.stop();
    else if (Greeted)
        PostedOverdue.start(CallTimeoutMs);
    if (InCall)
        return;
    if (Caller.Broken() && !Greeted)
        NotGreeted(GarbledText, false);
    else if (Caller.Broken() || Transport->State() == TTransport::Ended)
        SocketLost();
}

void TQBP_AutoServ::TakeResult(std::uint32_t id, const TQbpResult& result, TQbpOperation operation)
{
    const auto found = Posted.find(id);
    if (found == Posted.end())
        return;
    const TCall call = found->second;
    Posted.erase(found);
    switch (call.Purpose) {
    case TPurpose::Greeting: Greeting(result); return;
    case TPurpose::Ignored: return;
    case TPurpose::Channel: {
        if (result.Failed) {
            Lose(QbpCallErrorText(operation, QString::fromUtf8(result.Data)));
            return;
        }
        const bool opened = result.Value != QbpFalse;
        ChannelAwaited = false;
        if (opened) {
            Channel = call.Channel;
        } else {
            // The requests that were to go on the refused channel never go;
            // the rest (a close, asking for the line's state) does.
            for (auto held = Held.begin(); held != Held.end() && held->Purpose != TPurpose::Channel;)
                held = held->Sent.isNull() ? std::next(held) : Held.erase(held);
        }
        QueueEvent({TPendingEvent::Channel, {}, call.Request, opened ? QString() : QString::fromUtf8(result.Data), opened,
                    Connection});
        WriteHeld();
        return;
    }
    case TPurpose::State:
        QueueEvent({TPendingEvent::State, {}, call.Request, result.Failed ? QString() : QString::fromUtf8(result.Data),
                    false, Connection});
        return;
    case TPurpose::Plain:
        if (call.Operation == TQbpOperation::CloseChannel)
            Channel = -1;
        if (result.Failed)
            Lose(QbpCallErrorText(operation, QString::fromUtf8(result.Data)));
        return;
    }
}

TRequestId TQBP_AutoServ::Answered(QByteArray& data)
{
    if (ServerVersion >= QbpNamedAnswersVersion) {
        const std::optional<TNamedAnswer> named = SplitNamedAnswer(data);
        const auto found = named ? Named.find(named->Call) : Named.end();
        if (found == Named.end())
            return 0;
        data = named->Data;
        const TRequestId request = found->second;
        Named.erase(found);
        return request;
    }
    if (AnswersDue.empty())
        return 0;
    const TRequestId request = AnswersDue.front();
    AnswersDue.pop_front();
    return request;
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
    // Delivered once a service call's wait of seconds is over (Pause).
    if (PendingEvents.empty() || Waiting)
        return;
    const TPendingEvent event = std::move(PendingEvents.front());
    PendingEvents.pop_front();
    if (!PendingEvents.empty()) {
        DeliveryQueued = true;
        QMetaObject::invokeMethod(this, &TQBP_AutoServ::DeliverEvent, Qt::QueuedConnection);
    }
    // What was sent on a connection that has ended is not followed up; its
    // end is told unless a newer one has been begun since: the work on
    // that one is not its to end.
    const bool current = event.Connection == ConnectionNumber();
    const bool newest = event.Connection == Connection;
    switch (event.Kind) {
    case TPendingEvent::Lost:
        if (newest)
            emit OnConnectionLost(this, event.Text);
        break;
    case TPendingEvent::Quit:
        if (newest)
            emit OnQuit(this);
        break;
    case TPendingEvent::StartUp:
        if (current)
            emit OnStartUp(this);
        break;
    case TPendingEvent::Receive:
        if (current)
            emit OnReceive(this, QVariant(event.Data), event.Request);
        break;
    case TPendingEvent::TimeOut:
        if (current)
            emit OnTimeOut(this, event.Request);
        break;
    case TPendingEvent::Dropped:
        if (current)
            emit OnDropped(this, event.Request);
        break;
    case TPendingEvent::Channel:
        if (current)
            emit OnChannel(this, event.Request, event.Opened, event.Text);
        break;
    case TPendingEvent::State:
        if (current)
            emit OnLineState(this, event.Request, event.Text);
        break;
    }
}

// ---- service calls

TQbpResult TQBP_AutoServ::Call(TQbpOperation operation, const QByteArray& argument)
{
    Connect();
    return Exchange(operation, argument);
}

TQbpResult TQBP_AutoServ::Exchange(TQbpOperation operation, const QByteArray& argument, int waitMs)
{
    const auto fail = [operation](const QString& text) {
        throw std::runtime_error(QbpCallErrorText(operation, text).toStdString());
    };
    // Called from the event loop while another call waits.
    if (InCall)
        fail(OtherCallText);
    QByteArray frame;
    try {
        frame = Caller.Call(operation, argument);
    } catch (const TQbpFrameTooLong& tooLong) {
        fail(QString::fromUtf8(tooLong.what()));
    }
    InCall = true;
    ++ServiceWaits;
    const auto over = qScopeGuard([this] { --ServiceWaits; });
    Transport->Write(frame);
    const QDeadlineTimer deadline(waitMs > 0 ? waitMs : CallTimeoutMs);
    std::optional<TQbpResult> result;
    QString failure;
    bool lost = false;
    while (true) {
        ReadFrames();
        if ((result = Caller.TakeResult()))
            break;
        // Disconnect() called from the event loop while it waited.
        if (!Transport) {
            InCall = false;
            throw std::runtime_error(QbpCallErrorText(operation, WaitAbandonedText).toStdString());
        }
        if (Caller.Broken()) {
            failure = GarbledText;
        } else if (Transport->State() == TTransport::Ended) {
            failure = Transport->LossText();
            lost = true;
        } else if (deadline.hasExpired()) {
            failure = Transport->OverdueText();
        } else if (!Pause(deadline)) {
            failure = WaitAbandonedText;
        }
        if (!failure.isEmpty())
            break;
    }
    InCall = false;
    if (!failure.isEmpty()) {
        const std::string text = QbpCallErrorText(operation, failure).toStdString();
        Caller.GiveUp();
        // What the conversation posted on this connection ends with it.
        Lose(QString::fromStdString(text));
        if (lost)
            throw TQbpConnectionLost(text);
        throw std::runtime_error(text);
    }
    // The server may have gone, or sent what no frame is, right after
    // answering: that is noticed here, since the transport's signals were
    // held back during the call. A failed call reports it by its error.
    if (Caller.Broken() || Transport->State() == TTransport::Ended) {
        if (result->Failed)
            DropSocket();
        else
            SocketLost();
    }
    if (result->Failed)
        throw TQbpCallRefused(QbpCallErrorText(operation, QString::fromUtf8(result->Data)).toStdString());
    return *result;
}

void TQBP_AutoServ::ShowConnectDialog(const QRect& beside)
{
    Call(TQbpOperation::ShowConnectDialog, beside.isValid() ? WindowArgument(beside) : QByteArray());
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

QByteArray TQBP_AutoServ::ReadRam()
{
    return Call(TQbpOperation::ReadRam).Data;
}

void TQBP_AutoServ::ResetTelephone()
{
    Call(TQbpOperation::ResetTelephone);
}

QStringList TQBP_AutoServ::TranscriptLines(std::uint64_t& seen, std::uint64_t* all)
{
    const QByteArray data = Call(TQbpOperation::Transcript, CountArgument(seen)).Data;
    const std::optional<std::uint64_t> last = DecodeCount(data);
    const std::optional<std::uint64_t> total = DecodeCount(data.mid(8));
    if (!last || !total)
        throw std::runtime_error(QbpCallErrorText(TQbpOperation::Transcript, GarbledText).toStdString());
    seen = *last;
    *all = *total;
    return QString::fromUtf8(data.mid(16)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
