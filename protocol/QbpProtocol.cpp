/*
 * Encodes and decodes the frames of the protocol, checks operations and their arguments, and
 * derives the names of a server's socket and files. The encoders build a body and pass it to
 * EncodeFrame, which adds length and type. On the other side the bytes go through Append, then
 * Next is called until it no longer returns FrameReady, and the matching decoder reads the body.
 * The integers are big-endian throughout. On Unix, finding the socket of a plain server name also
 * creates and checks the user's private folder.
 */
#include "protocol/QbpProtocol.h"

#include "rules/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Appends four bytes, highest first: 258 becomes 00 00 01 02.
void PutU32(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void PutU16(QByteArray& out, std::uint16_t value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out.append(bytes, 2);
}

// Reads without a bounds check; callers make sure first that four bytes follow the position.
std::uint32_t GetU32(const QByteArray& in, qsizetype at)
{
    return qFromBigEndian<std::uint32_t>(in.constData() + at);
}

std::uint16_t GetU16(const QByteArray& in, qsizetype at)
{
    return qFromBigEndian<std::uint16_t>(in.constData() + at);
}

// Works as a range check because the types are numbered without gaps: 1 to 3 pass, 0 and 4 do not.
bool IsFrameType(std::uint8_t type)
{
    return type >= std::uint8_t(TQbpFrameType::Call) && type <= std::uint8_t(TQbpFrameType::Event);
}

} // namespace

void TQbpFrameDecoder::Append(const QByteArray& bytes)
{
    // After a malformed frame there is no telling where the next one starts, so further bytes are
    // not even kept.
    if (Broken || bytes.isEmpty())
        return;
    // Drop what earlier frames used before the buffer grows.
    if (Consumed > 0) {
        Buffered.remove(0, Consumed);
        Consumed = 0;
    }
    Buffered.append(bytes);
}

TQbpFrameDecoder::TStatus TQbpFrameDecoder::Next(TQbpFrame& frame)
{
    if (Broken)
        return Malformed;
    // Bytes before Consumed belong to frames already handed out; they stay in the buffer until the
    // next Append or until all of it is used.
    const qsizetype available = Buffered.size() - Consumed;
    if (available < QbpFrameHeaderLength)
        return NeedMore;
    const std::uint32_t length = GetU32(Buffered, Consumed);
    // A length of 0 leaves no room for the type byte. Judging the length here, before waiting for
    // the body, means an oversized frame is refused from its four header bytes alone.
    if (length == 0 || length > QbpMaxFrameLength) {
        Broken = true;
        return Malformed;
    }
    // The type is judged as soon as it is there, so a bad frame fails early.
    if (available > QbpFrameHeaderLength
        && !IsFrameType(std::uint8_t(Buffered.at(Consumed + QbpFrameHeaderLength)))) {
        Broken = true;
        return Malformed;
    }
    // The partial frame stays buffered and Consumed does not move, so the next call starts again
    // at the same header.
    if (available < QbpFrameHeaderLength + qsizetype(length))
        return NeedMore;
    frame.Type = TQbpFrameType(std::uint8_t(Buffered.at(Consumed + QbpFrameHeaderLength)));
    // The length counts the type byte, so the body is one byte shorter. With length 6 the body has
    // 5 bytes and Consumed grows by 10: header 4, type 1, body 5.
    frame.Body = Buffered.mid(Consumed + QbpFrameHeaderLength + 1, qsizetype(length) - 1);
    Consumed += QbpFrameHeaderLength + qsizetype(length);
    if (Consumed == Buffered.size()) {
        Buffered.clear();
        Consumed = 0;
    }
    return FrameReady;
}

TQbpFrameTooLong::TQbpFrameTooLong(qsizetype length)
    : std::length_error(QStringLiteral("Ein QBP-Rahmen von %1 Bytes ist länger als die erlaubten %2 Bytes")
                            .arg(length)
                            .arg(QbpMaxFrameLength)
                            .toStdString())
{
}

QByteArray EncodeFrame(TQbpFrameType type, const QByteArray& body)
{
    // The type byte counts towards the limit, so the longest body that passes is 65535 bytes. The
    // check uses the wide type, before the length is narrowed to 32 bits.
    const qsizetype length = body.size() + 1;
    if (length > qsizetype(QbpMaxFrameLength))
        throw TQbpFrameTooLong(length);
    QByteArray out;
    out.reserve(QbpFrameHeaderLength + 1 + body.size());
    PutU32(out, std::uint32_t(length));
    out.append(char(type));
    out.append(body);
    return out;
}

QByteArray EncodeCall(const TQbpCall& call)
{
    // Body of a call: id in bytes 0 to 3, operation in byte 4, argument from byte 5. DecodeCall
    // reads the same offsets, so both must change together.
    QByteArray body;
    PutU32(body, call.Id);
    body.append(char(call.Operation));
    body.append(call.Argument);
    return EncodeFrame(TQbpFrameType::Call, body);
}

QByteArray EncodeResult(const TQbpResult& result)
{
    QByteArray body;
    PutU32(body, result.Id);
    body.append(char(result.Failed ? 1 : 0));
    // The sign survives the unsigned cast: QbpTrue, -1, travels as FF FF and DecodeResult casts it
    // back to -1.
    PutU16(body, std::uint16_t(result.Value));
    body.append(result.Data);
    return EncodeFrame(TQbpFrameType::Result, body);
}

QByteArray EncodeEvent(const TQbpEvent& event)
{
    QByteArray body;
    body.append(char(event.DispatchId));
    body.append(event.Data);
    return EncodeFrame(TQbpFrameType::Event, body);
}

// OnStartUp and OnQuit answer no request, so their data carries no call id to split off.
bool IsAnswerEvent(std::uint8_t dispatchId)
{
    return dispatchId == std::uint8_t(TQbpEventId::OnReceive) || dispatchId == std::uint8_t(TQbpEventId::OnTimeOut)
        || dispatchId == std::uint8_t(TQbpEventId::OnDropped);
}

QByteArray NamedAnswerData(std::uint32_t call, const QByteArray& data)
{
    QByteArray named;
    PutU32(named, call);
    return named + data;
}

std::optional<TNamedAnswer> SplitNamedAnswer(const QByteArray& data)
{
    // Exactly four bytes are enough: they name the call and leave the data empty.
    if (data.size() < 4)
        return std::nullopt;
    return TNamedAnswer{GetU32(data, 0), data.mid(4)};
}

bool QbpAnswerExpected(int channel, const QByteArray& request)
{
    // All three conditions must hold: a longer request that begins with 0xFE, or a lone 0xFE on
    // another channel, still counts as answered.
    return !(channel == 0 && request.size() == 1 && std::uint8_t(request.at(0)) == 0xFE);
}

std::optional<TQbpCall> DecodeCall(const QByteArray& body)
{
    // Four bytes of id and one of operation; the argument may be empty. The operation stays a raw
    // byte here, so an unknown code decodes too and IsKnownQbpOperation has to judge it.
    if (body.size() < 5)
        return std::nullopt;
    TQbpCall call;
    call.Id = GetU32(body, 0);
    call.Operation = std::uint8_t(body.at(4));
    call.Argument = body.mid(5);
    return call;
}

std::optional<TQbpResult> DecodeResult(const QByteArray& body)
{
    // Four bytes of id, one of status and two of value; the data after them may be empty.
    if (body.size() < 7)
        return std::nullopt;
    const std::uint8_t status = std::uint8_t(body.at(4));
    // Only 0 and 1 are valid. Any other status gives nothing, which TQbpCaller::Take treats as a
    // broken stream.
    if (status > 1)
        return std::nullopt;
    TQbpResult result;
    result.Id = GetU32(body, 0);
    result.Failed = status == 1;
    result.Value = std::int16_t(GetU16(body, 5));
    result.Data = body.mid(7);
    return result;
}

std::optional<TQbpEvent> DecodeEvent(const QByteArray& body)
{
    if (body.isEmpty())
        return std::nullopt;
    TQbpEvent event;
    event.DispatchId = std::uint8_t(body.at(0));
    event.Data = body.mid(1);
    return event;
}

// A new operation has to be entered here, in QbpArgumentFits and in QbpOperationName. The switches
// have no default, so compilers can warn of an enumerator left out; codes outside the list fall
// through to the end.
bool IsKnownQbpOperation(std::uint8_t code)
{
    switch (TQbpOperation(code)) {
    case TQbpOperation::Hello:
    case TQbpOperation::ShowConnectDialog:
    case TQbpOperation::SendCommand:
    case TQbpOperation::OpenChannel:
    case TQbpOperation::CloseChannel:
    case TQbpOperation::SendBlock:
    case TQbpOperation::Configure:
    case TQbpOperation::LineState:
    case TQbpOperation::SaveRam:
    case TQbpOperation::Introduce:
    case TQbpOperation::Vouch:
    case TQbpOperation::ReadRam:
    case TQbpOperation::ResetTelephone:
    case TQbpOperation::Transcript:
    case TQbpOperation::QueueBlock:
    case TQbpOperation::DropQueued:
        return true;
    }
    return false;
}

bool QbpArgumentFits(TQbpOperation operation, const QByteArray& argument)
{
    switch (operation) {
    case TQbpOperation::Hello: return argument.size() == 2;
    case TQbpOperation::SendCommand:
    case TQbpOperation::OpenChannel: return argument.size() == 1;
    case TQbpOperation::ShowConnectDialog: return argument.isEmpty() || argument.size() == QbpWindowArgumentLength;
    case TQbpOperation::CloseChannel:
    case TQbpOperation::LineState:
    case TQbpOperation::ReadRam:
    case TQbpOperation::ResetTelephone:
    case TQbpOperation::DropQueued: return argument.isEmpty();
    // The first byte is the turn flag, 0 or 1, as QueueBlockArgument writes it. An argument of 01
    // alone passes, with an empty block; 02 and an empty argument do not.
    case TQbpOperation::QueueBlock: return !argument.isEmpty() && std::uint8_t(argument.at(0)) <= 1;
    case TQbpOperation::Transcript: return argument.size() == 8;
    // The protocol sets no fixed size for these, so any length passes, even none.
    case TQbpOperation::SendBlock:
    case TQbpOperation::Configure:
    case TQbpOperation::SaveRam:
    case TQbpOperation::Introduce:
    case TQbpOperation::Vouch: return true;
    }
    return false;
}

QString QbpOperationName(std::uint8_t code)
{
    switch (TQbpOperation(code)) {
    case TQbpOperation::Hello: return QStringLiteral("Verbindungsaufbau");
    case TQbpOperation::ShowConnectDialog: return QStringLiteral("Verbindungsdialog");
    case TQbpOperation::SendCommand: return QStringLiteral("Befehl senden");
    case TQbpOperation::OpenChannel: return QStringLiteral("Kanal öffnen");
    case TQbpOperation::CloseChannel: return QStringLiteral("Kanal schließen");
    case TQbpOperation::SendBlock: return QStringLiteral("Block senden");
    case TQbpOperation::Configure: return QStringLiteral("Einstellen");
    case TQbpOperation::LineState: return QStringLiteral("Zustand abfragen");
    case TQbpOperation::SaveRam: return QStringLiteral("RAM speichern");
    case TQbpOperation::Introduce: return QStringLiteral("Vorstellen");
    case TQbpOperation::Vouch: return QStringLiteral("Benennen");
    case TQbpOperation::ReadRam: return QStringLiteral("RAM lesen");
    case TQbpOperation::ResetTelephone: return QStringLiteral("Telefon zurücksetzen");
    case TQbpOperation::Transcript: return QStringLiteral("Mitschrift lesen");
    case TQbpOperation::QueueBlock: return QStringLiteral("Block einreihen");
    case TQbpOperation::DropQueued: return QStringLiteral("Wartende Blöcke verwerfen");
    }
    return QStringLiteral("Operation %1").arg(code);
}

QByteArray HelloArgument(std::uint16_t version)
{
    QByteArray argument;
    PutU16(argument, version);
    return argument;
}

QByteArray QueueBlockArgument(const QByteArray& block, bool beginsTurn)
{
    return QByteArray(1, char(beginsTurn ? 1 : 0)) + block;
}

QByteArray CountArgument(std::uint64_t count)
{
    QByteArray argument(8, '\0');
    qToBigEndian(count, argument.data());
    return argument;
}

std::optional<std::uint64_t> DecodeCount(const QByteArray& bytes)
{
    // Bytes past the eighth are ignored, so a count can be read from the front of longer data.
    if (bytes.size() < 8)
        return std::nullopt;
    return qFromBigEndian<std::uint64_t>(bytes.constData());
}

#ifdef Q_OS_UNIX
namespace {

// The temporary folder as TMPDIR names it, else /tmp. Not QDir::tempPath():
// for a TMPDIR that does not exist it gives an empty path, and the folder
// below would land in the current directory.
QString TemporaryFolder()
{
    const QString named = qEnvironmentVariable("TMPDIR");
    // A relative TMPDIR is resolved against the current directory, so processes started in
    // different directories would get different folders from it.
    return QDir::cleanPath(QFileInfo(named.isEmpty() ? QStringLiteral("/tmp") : named).absoluteFilePath());
}

// Why a folder named by TMPDIR fails, for the user to mend.
QString TemporaryCause()
{
    return qEnvironmentVariableIsEmpty("TMPDIR") ? QString() : QStringLiteral(" (TMPDIR)");
}

// A folder of our own below the temporary folder, readable by us alone.
QString PrivateSocketFolder()
{
    // The user id in the name keeps users apart in a shared temporary folder: user id 1000 gets
    // "qbp-1000".
    const QString folder = QDir(TemporaryFolder()).filePath(QStringLiteral("qbp-%1").arg(::getuid()));
    const QByteArray path = QFile::encodeName(folder);
    // A folder that already exists is no failure here; whether it may be used is decided by the
    // checks below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        // Kept at once, since building the message may change errno.
        const int failure = errno;
        throw std::runtime_error(QStringLiteral("Der Ordner \"%1\" für den QBP-Server kann nicht angelegt werden: %2%3")
                                     .arg(folder, SystemErrorText(failure), TemporaryCause())
                                     .toStdString());
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link put in the folder's place fails the
    // directory test even if it points to a folder of the user. A folder owned by someone else is
    // refused as well.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw std::runtime_error(
            QStringLiteral("Der Ordner \"%1\" für den QBP-Server gehört nicht dem Benutzer").arg(folder).toStdString());
    // Only the bits of group and others matter: 0755 leaves 0055 and is narrowed to 0700, while
    // 0700 leaves 0 and needs no chmod.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        throw std::runtime_error(
            QStringLiteral("Der Ordner \"%1\" für den QBP-Server kann nicht geschützt werden").arg(folder).toStdString());
    return folder;
}

} // namespace
#endif

QString QbpSocketName(const QString& serverName)
{
    if (QDir::isAbsolutePath(serverName))
        return serverName;
#ifdef Q_OS_UNIX
    // The folder is created and checked on each call, so even asking for the name can throw.
    return QDir(PrivateSocketFolder()).filePath(serverName + QStringLiteral(".socket"));
#else
    return serverName;
#endif
}

QString QbpServerFile(const QString& socketName, const QString& kind)
{
#ifdef Q_OS_UNIX
    return socketName + QLatin1Char('.') + kind;
#else
    // Each character that is no letter or digit becomes "_", so that a pipe's name can serve as a
    // file name: "my-server" with kind "log" gives "qbp-my_server.log".
    QString name = socketName;
    for (QChar& c : name)
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    return QDir::temp().filePath(QStringLiteral("qbp-%1.%2").arg(name, kind));
#endif
}

std::map<QString, QString> QbpStateValues(const QString& lines)
{
    std::map<QString, QString> values;
    for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const qsizetype equals = line.indexOf(QLatin1Char('=')); equals > 0)
            values[line.left(equals)] = line.mid(equals + 1);
    return values;
}

QByteArray WindowArgument(const QRect& window)
{
    QByteArray argument(QbpWindowArgumentLength, '\0');
    // Fixed at 32 bits, so that each value fills its four bytes: left at 0, top at 4, width at 8,
    // height at 12.
    const std::int32_t values[] = {window.left(), window.top(), window.width(), window.height()};
    for (int i = 0; i < 4; ++i)
        qToBigEndian(values[i], argument.data() + 4 * i);
    return argument;
}

std::optional<QRect> DecodeWindowArgument(const QByteArray& argument)
{
    if (argument.size() != QbpWindowArgumentLength)
        return std::nullopt;
    std::int32_t values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = qFromBigEndian<std::int32_t>(argument.constData() + 4 * i);
    // Left and top may be negative, as on a screen left of the main one; only an empty size makes
    // the window count as none.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}
