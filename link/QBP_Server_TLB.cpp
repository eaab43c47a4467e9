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

} // namespace

struct TQBP_AutoServ::TWait {
    QEventLoop Loop;
    bool Abandoned = false;
    bool Starting = false; // for the first answer: a server's start, a login
};

TQBP_AutoServ::TQBP_AutoServ(QObject* parent)
    : TDeviceLink(parent)
{
    PostedOverdue.setSingleShot(true);
    connect(&PostedOverdue, &QTimer::timeout, this, [this] {
        if (!Transport || !Caller.Posting())
            return;
        // A call waiting meanwhile has a bound of its own; this one is looked at after it.
        if (InCall) {
            PostedOverdue.start(CallTimeoutMs);
            return;
        }
        PostFailed(Caller.OldestPosted(), Transport->OverdueText());
    });
}

bool TQBP_AutoServ::Connected() const
{
    return Transport && !(Waiting && Waiting->Starting);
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
    // it; the second attempt finds it gone and starts a new one. A server
    // older than this side refuses its version and ends the connection: the
    // next one speaks the version before, down to the oldest.
    std::uint16_t version = QbpProtocolVersion;
    for (int attempt = 1;;) {
        bool worthAgain = false;
        try {
            ConnectOnce(worthAgain, version);
            return;
        } catch (const TQbpConnectionLost&) {
            if (attempt == 2 || !worthAgain)
                throw;
            ++attempt;
        } catch (const TQbpCallRefused&) {
            if (version == QbpOldestProtocolVersion)
                throw;
            --version;
        }
    }
}

void TQBP_AutoServ::ConnectOnce(bool& worthAgain, std::uint16_t version)
{
    // Called again from the event loop while a server starts or the login
    // goes on: that call cannot wait for the wait it is part of.
    if (Waiting && Waiting->Starting)
        throw std::runtime_error(Transport->BusyText().toStdString());
    if (Transport)
        return;
    Transport = OpenTransport(Address(), ConnectKind, ServerProgram, this);
    worthAgain = Transport->TryAgain();
    ++Connection;
    connect(Transport.get(), &TTransport::Activity, this, [this] {
        if (!InCall)
            ReadFrames();
    });
    TQbpResult hello;
    try {
        const QString notice = Transport->WaitNotice();
        if (!notice.isEmpty())
            emit WaitNotice(notice);
        const auto over = qScopeGuard([&] {
            if (!notice.isEmpty())
                emit WaitNotice(QString());
        });
        hello = Exchange(TQbpOperation::Hello, HelloArgument(version),
                         notice.isEmpty() ? CallTimeoutMs : qMax(CallTimeoutMs, StartTimeoutMs));
    } catch (...) {
        DropSocket();
        throw;
    }
    Transport->Greeted();
    // What both sides speak: the older of the two.
    ServerVersion = std::min(version, hello.Data.size() >= 2 ? qFromBigEndian<std::uint16_t>(hello.Data.constData())
                                                             : std::uint16_t(1));
    // Servers before version 3 know no Introduce.
    if (ServerVersion >= 3)
        Introduce();
}

// Its answer is not awaited: it carries nothing this side needs.
void TQBP_AutoServ::Introduce()
{
    const QString report = QStringLiteral("user=%1\nhost=%2\nprogram=%3\n")
                               .arg(OwnUser(), QSysInfo::machineHostName(), QCoreApplication::applicationName());
    Transport->Write(Caller.Call(TQbpOperation::Introduce, report.toUtf8()));
    Caller.GiveUp();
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
    const bool starting = !Transport->WaitNotice().isEmpty();
    if (!starting && !(Painting && Transport->Far())) {
        Transport->WaitForBytes(remainingMs);
        return true;
    }
    // The window keeps painting; user input waits, and so do the link's own
    // events, held back until the wait is over.
    TWait wait;
    wait.Starting = starting;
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

void TQBP_AutoServ::Disconnect()
{
    PendingEvents.clear();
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
    Channel = -1;
    AnswersDue.clear();
    ServerQuit = false;
}

void TQBP_AutoServ::SocketLost()
{
    const bool announced = ServerQuit;
    const QString lost = Transport->LossText();
    DropSocket();
    if (!announced)
        QueueEvent({0, {}, 0, lost, Connection});
}

TQbpResult TQBP_AutoServ::Call(TQbpOperation operation, const QByteArray& argument)
{
    Connect();
    return Exchange(operation, argument);
}

TQbpResult TQBP_AutoServ::ConversationCall(TQbpOperation operation, const QByteArray& argument)
{
    Connect();
    // Not for a call made from the event loop while another waits: that one fails.
    const bool outer = !InCall;
    if (outer)
        Painting = true;
    const auto over = qScopeGuard([&] {
        if (outer)
            Painting = false;
    });
    return Exchange(operation, argument);
}

TQbpResult TQBP_AutoServ::Exchange(TQbpOperation operation, const QByteArray& argument, int waitMs)
{
    const auto fail = [operation](const QString& text) {
        throw std::runtime_error(QbpCallErrorText(operation, text).toStdString());
    };
    // Called from the event loop while another call waits across the network.
    if (InCall)
        fail(OtherCallText);
    // A call too long for a frame fails before anything is sent or awaited.
    QByteArray frame;
    try {
        frame = Caller.Call(operation, argument);
    } catch (const TQbpFrameTooLong& tooLong) {
        fail(QString::fromUtf8(tooLong.what()));
    }
    InCall = true;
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
            failure = QStringLiteral("Der QBP-Server sendet Unverständliches");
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
        // Nothing reached the server: the reason is the transport's own, and
        // a server that could not start is not started once more.
        const bool reached = Transport->Reached();
        const std::string text = reached ? QbpCallErrorText(operation, failure).toStdString() : failure.toStdString();
        Caller.GiveUp();
        DropSocket();
        if (lost && reached)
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
    // A posted call that failed meanwhile is told once this call is over.
    if (!Caller.Failures.empty())
        QMetaObject::invokeMethod(this, &TQBP_AutoServ::ReadFrames, Qt::QueuedConnection);
    if (result->Failed)
        throw TQbpCallRefused(QbpCallErrorText(operation, QString::fromUtf8(result->Data)).toStdString());
    return *result;
}

void TQBP_AutoServ::Post(TQbpOperation operation, const QByteArray& argument)
{
    Connect();
    QByteArray frame;
    try {
        frame = Caller.Post(operation, argument);
    } catch (const TQbpFrameTooLong& tooLong) {
        throw std::runtime_error(QbpCallErrorText(operation, QString::fromUtf8(tooLong.what())).toStdString());
    }
    Transport->Write(frame);
    if (!PostedOverdue.isActive())
        PostedOverdue.start(CallTimeoutMs);
}

void TQBP_AutoServ::PostFailed(TQbpOperation operation, const QString& reason)
{
    const QString text = QbpCallErrorText(operation, reason);
    DropSocket();
    QueueEvent({0, {}, 0, text, Connection});
}

void TQBP_AutoServ::ReadFrames()
{
    if (!Transport)
        return;
    const bool posting = Caller.Posting();
    Caller.Take(Transport->ReadAll());
    // Each result of a posted call gives the rest their time again.
    if (posting && !Caller.Posting())
        PostedOverdue.stop();
    else if (posting)
        PostedOverdue.start(CallTimeoutMs);
    for (; !Caller.Events.empty(); Caller.Events.pop_front()) {
        const TQbpEvent& event = Caller.Events.front();
        if (event.DispatchId < std::uint8_t(TQbpEventId::OnStartUp) || event.DispatchId > std::uint8_t(TQbpEventId::OnDropped))
            continue;
        if (event.DispatchId == std::uint8_t(TQbpEventId::OnQuit))
            ServerQuit = true;
        QByteArray data = event.Data;
        const TRequestId request = IsAnswerEvent(event.DispatchId) ? Answered(data) : 0;
        QueueEvent({event.DispatchId, data, request, {}, Connection});
    }
    if (InCall)
        return;
    if (!Caller.Failures.empty()) {
        const TQbpCaller::TFailure failure = Caller.Failures.front();
        PostFailed(failure.Operation, failure.Text);
    } else if (Caller.Broken() || Transport->State() == TTransport::Ended) {
        SocketLost();
    }
}

TRequestId TQBP_AutoServ::Sent(const QByteArray& request)
{
    const std::uint32_t call = Caller.LastId();
    if (ServerVersion < QbpNamedAnswersVersion && QbpAnswerExpected(Channel, request))
        AnswersDue.push_back(call);
    return Connection << 32 | call;
}

TRequestId TQBP_AutoServ::Answered(QByteArray& data)
{
    if (ServerVersion >= QbpNamedAnswersVersion) {
        const std::optional<TNamedAnswer> named = SplitNamedAnswer(data);
        if (!named)
            return 0;
        data = named->Data;
        return Connection << 32 | named->Call;
    }
    if (AnswersDue.empty())
        return 0;
    const std::uint32_t call = AnswersDue.front();
    AnswersDue.pop_front();
    return Connection << 32 | call;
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
    // Delivered once the wait of seconds is over (Pause).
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
            emit OnReceive(this, QVariant(event.Data), event.Request);
        break;
    case std::uint8_t(TQbpEventId::OnTimeOut):
        if (current)
            emit OnTimeOut(this, event.Request);
        break;
    case std::uint8_t(TQbpEventId::OnDropped):
        if (current)
            emit OnDropped(this, event.Request);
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

TRequestId TQBP_AutoServ::SendCommand(std::uint8_t command)
{
    const QByteArray request(1, char(command));
    ConversationCall(TQbpOperation::SendCommand, request);
    return Sent(request);
}

std::int16_t TQBP_AutoServ::OpenChannel(std::uint8_t channel)
{
    Refusal.clear();
    const TQbpResult result = ConversationCall(TQbpOperation::OpenChannel, QByteArray(1, char(channel)));
    if (result.Value == QbpFalse)
        Refusal = QString::fromUtf8(result.Data);
    else
        Channel = channel;
    return result.Value;
}

std::int16_t TQBP_AutoServ::CloseChannel()
{
    const std::int16_t value = ConversationCall(TQbpOperation::CloseChannel).Value;
    Channel = -1;
    return value;
}

TRequestId TQBP_AutoServ::SendBlock(const QByteArray& block)
{
    ConversationCall(TQbpOperation::SendBlock, block);
    return Sent(block);
}

int TQBP_AutoServ::BlocksInFlight() const
{
    return ServerVersion >= 4 ? QueuedBlocksInFlight : 1;
}

TRequestId TQBP_AutoServ::QueueBlock(const QByteArray& block, bool beginsTurn)
{
    if (ServerVersion < 4)
        return SendBlock(block);
    Post(TQbpOperation::QueueBlock, QueueBlockArgument(block, beginsTurn));
    return Sent(block);
}

void TQBP_AutoServ::DropQueued()
{
    if (ServerVersion >= 4 && Connected())
        Post(TQbpOperation::DropQueued);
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
        throw std::runtime_error(QbpCallErrorText(TQbpOperation::Transcript,
                                                  QStringLiteral("Der QBP-Server sendet Unverständliches"))
                                     .toStdString());
    seen = *last;
    *all = *total;
    return QString::fromUtf8(data.mid(16)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
