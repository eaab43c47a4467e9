#include "server/QbpServer.h"

#include "server/ConnectDialog.h"
#include "server/TelephoneStore.h"
#include "server/Transcript.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <stdexcept>
#include <thread>

#ifdef Q_OS_LINUX
#include <pwd.h>
#include <sys/socket.h>
#endif

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds LineTimerLead(2);

QString UnknownOperationText(std::uint8_t code)
{
    return QStringLiteral("Unbekannte Operation %1").arg(code);
}

std::optional<std::uint32_t> SocketPeerUser(const QLocalSocket& socket)
{
#ifdef Q_OS_LINUX
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
        return std::uint32_t(peer.uid);
#else
    Q_UNUSED(socket);
#endif
    return std::nullopt;
}

} // namespace

QString QbpUserName(std::optional<std::uint32_t> user)
{
    if (!user)
        return QStringLiteral("unbekannt");
#ifdef Q_OS_LINUX
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid_t(*user), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    return QString::number(*user);
}

TQbpServer::TQbpServer(TK7Telephone& telephone, bool autoExit, QObject* parent)
    : QObject(parent), PeerUser(SocketPeerUser), Telephone(telephone), AutoExit(autoExit)
{
    // Precise: a coarse timer may end the wait up to 5 % early.
    ExitTimer.setSingleShot(true);
    ExitTimer.setTimerType(Qt::PreciseTimer);
    connect(&ExitTimer, &QTimer::timeout, this, [this] {
        SaveTelephone();
        QCoreApplication::quit();
    });
    LineTimer.setSingleShot(true);
    LineTimer.setTimerType(Qt::PreciseTimer);
    connect(&LineTimer, &QTimer::timeout, this, &TQbpServer::LineTimerFired);
}

TQbpServer::~TQbpServer()
{
    Activity.LineEnded();
    delete Dialog;
    for (auto& [id, client] : Clients)
        client->Socket->disconnect(this);
}

bool TQbpServer::Listen(const QString& serverName, QString* error)
{
    if (!Listening.Listen(serverName, error))
        return false;
    connect(Listening.Server(), &QLocalServer::newConnection, this, &TQbpServer::AcceptClients);
    if (AutoExit)
        ExitTimer.start(FirstClientWaitMs);
    return true;
}

void TQbpServer::SetTelephoneStore(TTelephoneStore* store)
{
    Store = store;
    connect(Store, &TTelephoneStore::MessageChanged, this, [this](const QString& message) {
        if (Dialog)
            Dialog->ShowStateNote(message);
    });
}

void TQbpServer::SaveTelephone()
{
    if (Store)
        Store->Flush();
}

void TQbpServer::Quit()
{
    SaveTelephone();
    for (auto& [id, client] : Clients) {
        SendEvent(*client, TQbpEventId::OnQuit);
        client->Socket->flush();
    }
    while (!Clients.empty())
        RemoveClient(Clients.begin()->first);
    Listening.Close();
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TQbpServer::AcceptClients()
{
    while (QLocalSocket* socket = Listening.Server()->nextPendingConnection()) {
        MakeRoomToGreet();
        auto client = std::make_unique<TClient>();
        const std::uint64_t id = NextClientId++;
        client->Id = id;
        client->Socket = socket;
        client->User = PeerUser(*socket);
        client->FrameTimer.setSingleShot(true);
        client->FrameTimer.setTimerType(Qt::PreciseTimer);
        client->FrameTimer.setInterval(FrameCompletionMs);
        connect(&client->FrameTimer, &QTimer::timeout, this, [this, id] { RemoveClient(id); });
        connect(socket, &QLocalSocket::readyRead, this, [this, id] { ReadClient(id); });
        // Queued: a write that finds the client gone reports it at once,
        // and the client must outlive the code that was writing to it.
        connect(socket, &QLocalSocket::disconnected, this, [this, id] { RemoveClient(id); }, Qt::QueuedConnection);
        // A new connection has as long to greet as a frame has to arrive.
        client->FrameTimer.start();
        Clients.emplace(id, std::move(client));
        ExitTimer.stop();
        ReadClient(id);
    }
}

// Every connection holds a descriptor, and a server out of descriptors stops
// listening; yet those that have not said Hello may not keep out one that
// does. Beyond their bound the oldest of them goes, as sshd's MaxStartups
// drops early connections: one that greets at once is through before many
// others have come.
void TQbpServer::MakeRoomToGreet()
{
    int ungreeted = 0;
    std::uint64_t oldest = 0;
    for (const auto& [id, client] : Clients)
        if (!client->Greeted && ungreeted++ == 0)
            oldest = id;
    if (ungreeted >= MaxUngreeted)
        RemoveClient(oldest);
}

// The bounds of greeted connections, said at the Hello that would pass
// them: in all, and per person, so that one person's connections cannot take
// a shared bench from the others.
QString TQbpServer::AdmissionRefusal(const TClient& client) const
{
    const QString person = PersonName(client);
    int greeted = 0;
    int own = 0;
    for (const auto& [id, other] : Clients) {
        if (!other->Greeted)
            continue;
        ++greeted;
        own += PersonName(*other) == person ? 1 : 0;
    }
    if (own >= MaxConnectionsPerPerson)
        return QStringLiteral("Der QBP-Server nimmt keine weitere Verbindung von %1 an: höchstens %2 Verbindungen je Person")
            .arg(person)
            .arg(MaxConnectionsPerPerson);
    if (greeted >= MaxClients)
        return QStringLiteral("Der QBP-Server nimmt keine weitere Verbindung an: höchstens %1 Verbindungen zugleich")
            .arg(MaxClients);
    return {};
}

QString TQbpServer::PersonName(const TClient& client)
{
    return client.Person.isEmpty() ? QbpUserName(client.User) : client.Person;
}

TQbpServer::TClient* TQbpServer::Find(std::uint64_t id)
{
    const auto found = Clients.find(id);
    return found == Clients.end() ? nullptr : found->second.get();
}

void TQbpServer::RemoveClient(std::uint64_t id)
{
    const auto found = Clients.find(id);
    if (found == Clients.end())
        return;
    std::unique_ptr<TClient> client = std::move(found->second);
    Clients.erase(found);
    if (client->Channel >= 0)
        ChannelHolders.erase(client->Channel);
    Activity.ClientGone(id, Holder(*client), OnLine(*client));
    // Its requests still waiting for the line go with it; the one on the
    // line runs out, and its answer is dropped.
    std::erase_if(LineQueue, [id](const TExchange& waiting) { return waiting.ClientId == id; });
    QLocalSocket* socket = client->Socket;
    socket->disconnect(this);
    socket->flush();
    socket->disconnectFromServer();
    socket->deleteLater();
    if (AutoExit && Clients.empty())
        ExitTimer.start(GraceMs);
}

void TQbpServer::ReadClient(std::uint64_t id)
{
    TClient* client = Find(id);
    if (!client)
        return;
    client->Decoder.Append(client->Socket->readAll());
    TQbpFrame frame;
    bool keep = true;
    while (keep) {
        const TQbpFrameDecoder::TStatus status = client->Decoder.Next(frame);
        if (status == TQbpFrameDecoder::NeedMore)
            break;
        keep = status == TQbpFrameDecoder::FrameReady && frame.Type == TQbpFrameType::Call;
        if (keep) {
            const std::optional<TQbpCall> call = DecodeCall(frame.Body);
            keep = call && HandleCall(*client, *call);
        }
    }
    if (!keep) {
        RemoveClient(id);
        return;
    }
    if (client->Greeted && !client->Decoder.HasPartialFrame())
        client->FrameTimer.stop();
    else if (!client->FrameTimer.isActive())
        client->FrameTimer.start();
    client->Socket->flush();
    if (client->Socket->bytesToWrite() > MaxUnsentBytes)
        RemoveClient(id);
}

bool TQbpServer::HandleCall(TClient& client, const TQbpCall& call)
{
    const auto operation = TQbpOperation(call.Operation);
    if (!IsKnownQbpOperation(call.Operation)) {
        SendError(client, call.Id, UnknownOperationText(call.Operation));
        return client.Greeted;
    }
    // A bridge names its person before anything else is said; nobody later.
    const bool first = !client.Called;
    client.Called = true;
    if (!QbpArgumentFits(operation, call.Argument)
        || (!client.Greeted && operation != TQbpOperation::Hello && operation != TQbpOperation::Vouch)
        || (operation == TQbpOperation::Vouch && (!first || client.Greeted)))
        return false;

    switch (operation) {
    case TQbpOperation::Hello: {
        const auto version = qFromBigEndian<std::uint16_t>(call.Argument.constData());
        if (version < QbpOldestProtocolVersion || version > QbpProtocolVersion) {
            SendError(client, call.Id,
                      QStringLiteral("Der QBP-Server spricht die Protokollversionen %1 bis %2, nicht %3")
                          .arg(QbpOldestProtocolVersion).arg(QbpProtocolVersion).arg(version));
            return false;
        }
        const bool first = !client.Greeted;
        if (first) {
            const QString refusal = AdmissionRefusal(client);
            if (!refusal.isEmpty()) {
                SendError(client, call.Id, refusal);
                return false;
            }
        }
        client.Greeted = true;
        client.Version = version;
        SendResult(client, call.Id, true, HelloArgument(QbpProtocolVersion));
        if (first)
            SendEvent(client, TQbpEventId::OnStartUp);
        return true;
    }
    case TQbpOperation::ShowConnectDialog:
        ShowConnectDialog(DecodeWindowArgument(call.Argument));
        SendResult(client, call.Id, true);
        return true;
    case TQbpOperation::Vouch: {
        const QString person = QString::fromUtf8(call.Argument);
        if (!person.isEmpty() && !PersonNameFault(person).isEmpty()) {
            SendError(client, call.Id, PersonNameFault(person));
            return false;
        }
        client.Person = person;
        SendResult(client, call.Id, true);
        return true;
    }
    case TQbpOperation::Introduce:
        Introduce(client, call.Argument);
        SendResult(client, call.Id, true);
        return true;
    case TQbpOperation::OpenChannel: {
        const int channel = std::uint8_t(call.Argument.at(0));
        const auto holder = ChannelHolders.find(channel);
        if (holder != ChannelHolders.end() && holder->second != client.Id) {
            // Everyone is told who holds it, the same account too: people
            // share a bench through one. The first version knew no names.
            const TClient* other = Find(holder->second);
            QByteArray named;
            if (other && client.Version >= 2)
                named = ChannelTakenText(Holder(*other)).toUtf8();
            SendResult(client, call.Id, false, named);
            return true;
        }
        // A client holds one channel at a time: the one it opened last.
        if (client.Channel != channel) {
            LetGoOfChannel(client);
            client.HeldSince = QDateTime::currentDateTime();
        }
        client.Channel = channel;
        ChannelHolders[channel] = client.Id;
        SendResult(client, call.Id, true);
        return true;
    }
    case TQbpOperation::CloseChannel: {
        const bool held = client.Channel >= 0;
        LetGoOfChannel(client);
        SendResult(client, call.Id, held);
        return true;
    }
    case TQbpOperation::SendCommand:
    case TQbpOperation::SendBlock:
        QueueRequest(client, call.Id, call.Argument, false);
        return true;
    case TQbpOperation::QueueBlock:
    case TQbpOperation::DropQueued:
        // Clients of earlier versions know nothing of them.
        if (client.Version < 4) {
            SendError(client, call.Id, UnknownOperationText(call.Operation));
            return true;
        }
        if (operation == TQbpOperation::DropQueued) {
            BreakTurn(client);
            SendResult(client, call.Id, true);
            RunLine();
            return true;
        }
        if (call.Argument.at(0) != 0)
            client.TurnBroken = false;
        QueueRequest(client, call.Id, call.Argument.mid(1), true);
        return true;
    case TQbpOperation::Configure: {
        QString error;
        if (!Telephone.Configure(QString::fromUtf8(call.Argument), &error)) {
            SendError(client, call.Id, error);
            return true;
        }
        if (Dialog)
            Dialog->FollowTelephone();
        SendResult(client, call.Id, true);
        return true;
    }
    case TQbpOperation::LineState:
        SendResult(client, call.Id, true, ServerState().toUtf8());
        return true;
    case TQbpOperation::ReadRam:
        SendResult(client, call.Id, true, Telephone.Ram());
        return true;
    case TQbpOperation::ResetTelephone:
        Telephone.ResetState();
        if (Dialog)
            Dialog->FollowTelephone();
        SendResult(client, call.Id, true);
        return true;
    case TQbpOperation::Transcript: {
        const std::uint64_t seen = DecodeCount(call.Argument).value_or(0);
        std::uint64_t last = 0;
        const QByteArray lines = Transcript ? Transcript->LinesAfter(seen, QbpTranscriptDataBytes, &last) : QByteArray();
        SendResult(client, call.Id, true,
                   CountArgument(last) + CountArgument(Transcript ? Transcript->Count() : 0) + lines);
        return true;
    }
    case TQbpOperation::SaveRam: {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString fileName = utf8(call.Argument);
        QString error;
        if (utf8.hasError()) {
            SendError(client, call.Id,
                      QStringLiteral("Das RAM kann nicht geschrieben werden: Der Dateiname ist kein gültiges UTF-8"));
            return true;
        }
        if (!Telephone.SaveRam(fileName, &error)) {
            SendError(client, call.Id, error);
            return true;
        }
        SendResult(client, call.Id, true);
        return true;
    }
    }
    return false;
}

// A request for the line, answered as soon as it waits there. A queued block
// that arrives while its turn is broken waits as one dropped, so that its
// OnDropped keeps its place among the client's answers.
bool TQbpServer::QueueRequest(TClient& client, std::uint32_t callId, const QByteArray& request, bool queued)
{
    if (client.Channel < 0) {
        SendError(client, callId, QStringLiteral("Kein QBP-Kanal geöffnet"));
        return false;
    }
    // Everything of the caller's that the server holds counts, whatever its
    // state: waiting, dropped but not yet reported, on the line. Plain
    // requests and queued blocks each have an allowance of their own.
    int plainOfAll = 0;
    int plain = 0;
    int blocks = 0;
    qint64 blockBytes = 0;
    const auto count = [&](const TExchange& exchange) {
        plainOfAll += exchange.Queued ? 0 : 1;
        if (exchange.ClientId != client.Id)
            return;
        plain += exchange.Queued ? 0 : 1;
        blocks += exchange.Queued ? 1 : 0;
        blockBytes += exchange.Queued ? exchange.Request.size() : 0;
    };
    for (const TExchange& exchange : LineQueue)
        count(exchange);
    if (LineBusy)
        count(Pending);
    // A block dropped on arrival keeps only its place, not its bytes.
    const bool dropped = queued && client.TurnBroken;
    const bool full = queued ? blocks >= MaxQueuedBlocks || blockBytes + (dropped ? 0 : request.size()) > MaxQueuedBytes
                             : plainOfAll >= MaxLineQueue || plain >= MaxWaitingRequests;
    if (full) {
        SendError(client, callId, QStringLiteral("Zu viele Aufträge warten auf die Leitung"));
        return false;
    }
    LineQueue.push_back({client.Id, callId, std::uint8_t(client.Channel), dropped ? QByteArray() : request, queued, dropped});
    SendResult(client, callId, true);
    RunLine();
    return true;
}

void TQbpServer::BreakTurn(TClient& client)
{
    client.TurnBroken = true;
    for (TExchange& exchange : LineQueue)
        if (exchange.ClientId == client.Id && exchange.Queued) {
            exchange.Dropped = true;
            exchange.Request = {};
        }
}

void TQbpServer::SendResult(TClient& client, std::uint32_t id, bool ok, const QByteArray& data)
{
    client.Socket->write(EncodeResult({id, false, ok ? QbpTrue : QbpFalse, data}));
}

void TQbpServer::SendError(TClient& client, std::uint32_t id, const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > MaxErrorTextBytes) {
        // Cut before a character that continues the one in front of it.
        qsizetype cut = MaxErrorTextBytes;
        while (cut > 0 && (std::uint8_t(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    client.Socket->write(EncodeResult({id, true, QbpFalse, utf8}));
}

void TQbpServer::SendEvent(TClient& client, TQbpEventId id, const QByteArray& data)
{
    client.Socket->write(EncodeEvent({std::uint8_t(id), data}));
}

void TQbpServer::SendAnswer(TClient& client, TQbpEventId id, std::uint32_t call, const QByteArray& data)
{
    SendEvent(client, id, client.Version >= QbpNamedAnswersVersion ? NamedAnswerData(call, data) : data);
}

void TQbpServer::ShowConnectDialog(const std::optional<QRect>& beside)
{
    if (!Dialog) {
        Dialog = new TConnectDialog(Telephone);
        Dialog->Telephone().ServerState = [this] { return ServerState(); };
        Dialog->ConnectedClients = [this] { return int(Clients.size()); };
        connect(Dialog, &TConnectDialog::QuitRequested, this, &TQbpServer::Quit);
        if (Transcript)
            Dialog->AttachTranscript(*Transcript);
        if (Store)
            Dialog->ShowStateNote(Store->Message());
    }
    // One already open keeps what the user has typed into it.
    if (Dialog->isVisible())
        Dialog->FollowTelephone();
    else
        Dialog->LoadFromTelephone();
    // Clear of the client's window; one already open stays where the user put it.
    if (beside && !Dialog->isVisible())
        Dialog->MoveBeside(*beside);
    Dialog->show();
    Dialog->raise();
    Dialog->activateWindow();
}

TQbpHolder TQbpServer::Holder(const TClient& client) const
{
    TQbpHolder holder;
    holder.Channel = client.Channel;
    holder.Name = PersonName(client);
    holder.Since = client.HeldSince;
    holder.User = client.ReportedUser;
    holder.Host = client.ReportedHost;
    holder.Program = client.ReportedProgram;
    return holder;
}

// What a client says of itself is kept as it is shown, never as lines of
// its own in LineState.
void TQbpServer::Introduce(TClient& client, const QByteArray& report)
{
    const std::map<QString, QString> values = QbpStateValues(QString::fromUtf8(report));
    const auto value = [&values](const char* key) {
        const auto found = values.find(QLatin1String(key));
        return found == values.end() ? QString() : ReportedValue(found->second);
    };
    client.ReportedUser = value("user");
    client.ReportedHost = value("host");
    client.ReportedProgram = value("program");
}

QByteArray TQbpServer::OnLine(const TClient& client) const
{
    return LineBusy && Pending.ClientId == client.Id && Pending.Channel == 0 ? Pending.Request : QByteArray();
}

void TQbpServer::LetGoOfChannel(TClient& client)
{
    if (client.Channel < 0)
        return;
    BreakTurn(client);
    ChannelHolders.erase(client.Channel);
    if (client.Channel == 0)
        Activity.ChannelClosed(client.Id, Holder(client), OnLine(client));
    client.Channel = -1;
}

QString TQbpServer::ServerState() const
{
    QString holders;
    for (const auto& [channel, id] : ChannelHolders)
        if (const auto found = Clients.find(id); found != Clients.end())
            holders += HolderLines(Holder(*found->second));
    QString extra = TranscriptStateLines(Transcript);
    if (Store && !Store->Message().isEmpty())
        extra += QStringLiteral("note=%1\n").arg(Store->Message().simplified());
    return Telephone.Describe()
        + QStringLiteral("clients=%1\ndialog=%2\nwaiting=%3\n")
              .arg(Clients.size())
              .arg(Dialog && Dialog->isVisible() ? 1 : 0)
              .arg(std::count_if(LineQueue.begin(), LineQueue.end(),
                                 [](const TExchange& exchange) { return !exchange.Dropped; }))
        + extra + holders;
}

void TQbpServer::RunLine()
{
    while (!LineBusy && !LineQueue.empty()) {
        const TExchange exchange = LineQueue.front();
        LineQueue.pop_front();
        if (exchange.Dropped) {
            if (TClient* client = Find(exchange.ClientId)) {
                SendAnswer(*client, TQbpEventId::OnDropped, exchange.CallId);
                client->Socket->flush();
            }
            continue;
        }
        if (BeginExchange(exchange))
            FinishExchange();
    }
}

// Hands the request to the telephone and works out when the line has carried
// its answer, or when the wait for one ends. True when that moment has come.
bool TQbpServer::BeginExchange(const TExchange& exchange)
{
    if (Transcript)
        Transcript->Begin(exchange.ClientId, exchange.Channel, exchange.Request);
    const TLineSettings& settings = Telephone.Settings;
    const Clock::time_point now = Clock::now();
    Pending = exchange;
    PendingAnswer = Telephone.Handle(exchange.Channel, exchange.Request);
    // A command may have switched the telephone off.
    if (Dialog)
        Dialog->FollowTelephone();
    Clock::duration due = LineTime(settings.Baud, exchange.Request.size());
    const std::chrono::milliseconds timeout(settings.ReplyTimeoutMs);
    if (PendingAnswer.Kind == TTelephoneAnswer::Reply) {
        const auto replyTime = std::chrono::milliseconds(settings.ReplyDelayMs)
                             + LineTime(settings.Baud, PendingAnswer.Bytes.size());
        if (replyTime > timeout)
            PendingAnswer = {TTelephoneAnswer::Silent, {}};
        else
            due += replyTime;
    }
    if (PendingAnswer.Kind == TTelephoneAnswer::Silent)
        due += timeout;
    PendingDue = now + due;
    LineBusy = true;
    if (due <= Clock::duration::zero())
        return true;
    // Timers count whole milliseconds and may fire late: this one fires a
    // little early, and LineTimerFired waits out the rest, so that line
    // times come out to the microsecond.
    const auto early = std::chrono::duration_cast<std::chrono::milliseconds>(due) - LineTimerLead;
    LineTimer.start(std::max(early, std::chrono::milliseconds(0)));
    return false;
}

void TQbpServer::LineTimerFired()
{
    std::this_thread::sleep_until(PendingDue);
    FinishExchange();
    RunLine();
}

void TQbpServer::FinishExchange()
{
    if (Transcript)
        Transcript->Finish(PendingAnswer);
    LineBusy = false;
    TClient* client = Find(Pending.ClientId);
    if (Pending.Channel == 0)
        Activity.Exchange(Pending.ClientId, client ? std::optional(Holder(*client)) : std::nullopt, Pending.Request,
                          PendingAnswer);
    if (!client)
        return;
    // Only an acknowledged queued block lets the next one go.
    const bool acknowledged = PendingAnswer.Kind == TTelephoneAnswer::Reply && !PendingAnswer.Bytes.isEmpty()
                           && std::uint8_t(PendingAnswer.Bytes.at(0)) == TK7Telephone::Ack;
    if (Pending.Queued && !acknowledged)
        BreakTurn(*client);
    switch (PendingAnswer.Kind) {
    case TTelephoneAnswer::Reply: SendAnswer(*client, TQbpEventId::OnReceive, Pending.CallId, PendingAnswer.Bytes); break;
    case TTelephoneAnswer::Silent: SendAnswer(*client, TQbpEventId::OnTimeOut, Pending.CallId); break;
    case TTelephoneAnswer::NoReplyExpected: return;
    }
    client->Socket->flush();
}
