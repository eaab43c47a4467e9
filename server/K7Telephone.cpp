/*
 * Plays the telephone at the far end of the line: a request enters through Handle, goes by its
 * channel to the loader's or the radio's commands, and comes back as Ack, Nak, an identification
 * or silence. Commands and settings that alter the kept state end in Changed, which tells the
 * owner that SaveState would now give something else. RestoreState takes such bytes back after
 * checking all of them, and does not call Changed. The count of upload blocks since the last
 * identification steers the simulated faults and is not part of the kept state.
 */
#include "server/K7Telephone.h"

#include "protocol/LineKeys.h"
#include "rules/ErrorText.h"
#include "rules/RegularFile.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

namespace {

constexpr std::uint8_t CmdIdentify = 0x01;
constexpr std::uint8_t CmdUpload = 0x12;
constexpr std::uint8_t CmdStart = 0xF0;
constexpr std::uint8_t CmdReset = 0xFF;
constexpr std::uint8_t CmdPowerOff = 0xFE;
constexpr std::uint8_t CmdRadioPower = 0x11;
constexpr std::uint8_t CmdRadioFrequency = 0x04;
constexpr std::uint8_t CmdTransmitterOn = 0x0D;
constexpr std::uint8_t CmdTransmitterOff = 0x0E;

// The command, the RAM type and three address bytes, high byte first; the data follows.
constexpr int UploadHeaderLength = 5;
// Counts the header too, so one block carries at most 251 data bytes.
constexpr int MaxUploadBlockLength = 256;
constexpr int ShortIdentificationLength = 3;

// The start block asks SK7BOS to jump to the user program at 0x0800.
const QByteArray StartBlock("\xF0\x00\x08\x10", 4);
const QByteArray ProgramIdentifier("SK7PRG");

TTelephoneAnswer Answer(std::uint8_t byte)
{
    return {TTelephoneAnswer::Reply, QByteArray(1, char(byte))};
}

std::uint8_t At(const QByteArray& bytes, qsizetype index)
{
    return std::uint8_t(bytes.at(index));
}

// The kept state: a mark of the format and its version, the power, the
// started program, the radio's transmit power and divider (-1: none yet),
// the transmitter, from version 2 on the line's settings (their length and
// their "key=value" lines, as LineState gives them), the RAM, and a SHA-256
// of everything before it. Version 1 kept no settings: they stay the
// defaults.
const QByteArray StateMark("QBP-K7-TELEFON\n");
constexpr std::uint16_t StateVersion = 2;
// The first version with settings, kept apart from the version being written: if both were one
// constant, raising it would make files of version 2 be read as having no settings.
constexpr std::uint16_t SettingsStateVersion = 2;
// Version, power, program, transmit power, divider and transmitter, 11 bytes in all. The widths
// and their order must match the Put calls in SaveState and the Take calls in RestoreState.
constexpr qsizetype StateFieldsLength = 2 + 1 + 1 + 2 + 4 + 1;
constexpr qsizetype SettingsLengthLength = 2;
constexpr qsizetype StateHashLength = 32;
constexpr int MaxTransmitPower = 0xFF;
constexpr int MaxDivider = 0xFFFF;

// With the 15 bytes of the mark, version 1 comes to 15 + 11 + 32768 + 32 = 32826 bytes; version 2
// adds 2 and the length of the settings' text.
qsizetype StateLength(std::uint16_t version, qsizetype settingsLength)
{
    return StateMark.size() + StateFieldsLength
        + (version >= SettingsStateVersion ? SettingsLengthLength + settingsLength : 0) + TK7Telephone::RamSize
        + StateHashLength;
}

// The type named by the caller sets the width in the file; big-endian order keeps the file
// independent of the machine.
template <class T>
void Put(QByteArray& bytes, T value)
{
    char raw[sizeof(T)];
    qToBigEndian(value, raw);
    bytes.append(raw, sizeof(T));
}

// Moves at past the value and does not check the bounds: the caller must have made sure that
// enough bytes are left.
template <class T>
T Take(const QByteArray& bytes, qsizetype& at)
{
    const T value = qFromBigEndian<T>(bytes.constData() + at);
    at += sizeof(T);
    return value;
}

} // namespace

// Memory holds exactly RamSize bytes from here on; upload, start and SaveState rely on that
// length.
TK7Telephone::TK7Telephone()
    : Memory(RamSize, '\0')
{
}

TTelephoneAnswer TK7Telephone::Handle(std::uint8_t channel, const QByteArray& request)
{
    // A power-off has no answer, so none is awaited whether the telephone is on or not.
    if (channel == 0 && request.size() == 1 && At(request, 0) == CmdPowerOff) {
        SetPower(false);
        return {TTelephoneAnswer::NoReplyExpected, {}};
    }
    // Refusing the empty request here is what lets the handlers read byte 0 without a check.
    if (!On || request.isEmpty())
        return {TTelephoneAnswer::Silent, {}};
    switch (channel) {
    case 0: return HandleLoader(request);
    case 3: return HandleRadio(request);
    default: return {TTelephoneAnswer::Silent, {}};
    }
}

TTelephoneAnswer TK7Telephone::HandleLoader(const QByteArray& request)
{
    const std::uint8_t command = At(request, 0);
    if (command == CmdUpload)
        return HandleUploadBlock(request);
    if (request.size() == 1 && command == CmdIdentify) {
        // Makes the next upload block number 1 for the refuse and drop settings. The count is not
        // kept, so Changed is not called.
        BlocksSinceIdentification = 0;
        return {TTelephoneAnswer::Reply, IdentificationReply()};
    }
    if (request.size() == 1 && command == CmdReset) {
        // Only the program stops: RAM, radio values and settings stay, unlike with ResetState.
        ProgramRunning = false;
        Changed();
        return Answer(Ack);
    }
    // The whole block must match. StartBlock is built with an explicit length because its second
    // byte is zero and would otherwise end it. A program starts only if its identifier stands at
    // the beginning of the user area.
    if (command == CmdStart && request == StartBlock) {
        if (Memory.mid(UserAreaStart, ProgramIdentifier.size()) != ProgramIdentifier)
            return Answer(Nak);
        ProgramRunning = true;
        Changed();
        return Answer(Ack);
    }
    return Answer(Nak);
}

QByteArray TK7Telephone::IdentificationReply() const
{
    // The serial number carries the device type at its bytes 3 to 5.
    QByteArray reply;
    reply.append(char(Ack));
    reply.append('K');
    reply.append(Settings.DeviceType);
    reply.append("-004711");
    if (Settings.ShortIdentification)
        reply.truncate(ShortIdentificationLength);
    return reply;
}

TTelephoneAnswer TK7Telephone::HandleUploadBlock(const QByteArray& request)
{
    // Counted before any check, so malformed blocks count as well. With refuse=3 the third block
    // gets Nak and leaves the RAM alone; sent again it is the fourth and is judged normally. A
    // setting of 0 matches no block, as the count is at least 1 here.
    ++BlocksSinceIdentification;
    if (BlocksSinceIdentification == Settings.RefuseBlock)
        return Answer(Nak);
    if (request.size() <= UploadHeaderLength || request.size() > MaxUploadBlockLength
        || At(request, 1) != UserRamType)
        return Answer(Nak);
    // The bytes 00 08 00 give 0x0800, the lowest address taken. A full block of 251 bytes fits at
    // 0x7F05, since it ends exactly at 0x8000; one address higher it gets Nak, and nothing of it
    // is written.
    const int address = (At(request, 2) << 16) | (At(request, 3) << 8) | At(request, 4);
    const int count = int(request.size()) - UploadHeaderLength;
    if (address < UserAreaStart || address + count > UserAreaEnd)
        return Answer(Nak);
    // Replaces count bytes by as many, so the RAM keeps its size.
    Memory.replace(address, count, request.constData() + UploadHeaderLength, count);
    Changed();
    // The block is already in the RAM when its reply is dropped: the sender sees a timeout for
    // data that did arrive. Repeating it writes the same bytes again and counts as the next block.
    if (BlocksSinceIdentification == Settings.DropReplyToBlock)
        return {TTelephoneAnswer::Silent, {}};
    return Answer(Ack);
}

TTelephoneAnswer TK7Telephone::HandleRadio(const QByteArray& request)
{
    const std::uint8_t command = At(request, 0);
    if (command == CmdRadioPower && request.size() == 2) {
        TransmitPower = At(request, 1);
        Changed();
        return Answer(Ack);
    }
    if (command == CmdRadioFrequency && request.size() == 3) {
        // Low byte first, unlike the upload address: 0x34 0x12 gives 0x1234.
        Divider = At(request, 1) | (At(request, 2) << 8);
        Changed();
        return Answer(Ack);
    }
    if ((command == CmdTransmitterOn || command == CmdTransmitterOff) && request.size() == 1) {
        TransmitterOn = command == CmdTransmitterOn;
        Changed();
        return Answer(Ack);
    }
    return Answer(Nak);
}

bool TK7Telephone::Configure(const QString& text, QString* error)
{
    // The pairs are applied to copies, so an error in a later pair leaves the telephone as it was.
    // When a key comes twice, the last value holds.
    TLineSettings changed = Settings;
    bool power = On;
    static const QRegularExpression separators(QStringLiteral("\\s+"));
    for (const QString& pair : text.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(equals);
        const QString value = pair.mid(equals + 1);
        // Without "=" the position is -1, and for "=5" it is 0; both are refused. The value begins
        // after the first "=" and may contain more of them.
        bool ok = equals > 0;
        // Power belongs to the telephone, not to the line's settings, and ApplyLineSetting refuses
        // it, so it is taken here. The dereference relies on "power" being in the table of line
        // keys.
        if (ok && key == QLatin1String("power")) {
            int flag = 0;
            ok = LineValueFits(*FindLineKey(key), value, &flag);
            power = flag == 1;
        } else if (ok) {
            ok = ApplyLineSetting(changed, key, value);
        }
        if (!ok) {
            if (error)
                *error = QStringLiteral("Ungültige Einstellung \"%1\"").arg(QuotedPiece(pair));
            return false;
        }
    }
    // Each of the two steps reports only a real change. When both change, StateChanged is called
    // twice, and the first call sees the new settings with the old power.
    SetSettings(changed);
    if (power != On)
        SetPower(power);
    return true;
}

void TK7Telephone::SetSettings(const TLineSettings& settings)
{
    if (settings == Settings)
        return;
    Settings = settings;
    Changed();
}

void TK7Telephone::SetPower(bool on)
{
    On = on;
    // However it is switched off, the program it ran has stopped.
    if (!on)
        ProgramRunning = false;
    Changed();
}

void TK7Telephone::Changed()
{
    if (StateChanged)
        StateChanged();
}

QByteArray TK7Telephone::SaveState() const
{
    const QByteArray settings = DescribeLineSettings(Settings).toUtf8();
    QByteArray bytes = StateMark;
    bytes.reserve(StateLength(StateVersion, settings.size()));
    Put<std::uint16_t>(bytes, StateVersion);
    Put<std::uint8_t>(bytes, On ? 1 : 0);
    Put<std::uint8_t>(bytes, ProgramRunning ? 1 : 0);
    // Signed and wider than the values themselves, because -1 stands for none yet: the power goes
    // up to 255, the divider up to 65535.
    Put<std::int16_t>(bytes, std::int16_t(TransmitPower));
    Put<std::int32_t>(bytes, Divider);
    Put<std::uint8_t>(bytes, TransmitterOn ? 1 : 0);
    Put<std::uint16_t>(bytes, std::uint16_t(settings.size()));
    bytes.append(settings);
    bytes.append(Memory);
    // The hash is taken before it is appended, so it covers everything from the mark to the end of
    // the RAM.
    bytes.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return bytes;
}

bool TK7Telephone::RestoreState(const QByteArray& bytes, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!bytes.startsWith(StateMark))
        return fail(QStringLiteral("Die Datei hat ein fremdes Format"));
    qsizetype at = StateMark.size();
    if (bytes.size() < at + 2)
        return fail(QStringLiteral("Die Datei ist unvollständig"));
    const auto version = Take<std::uint16_t>(bytes, at);
    if (version < 1 || version > StateVersion)
        return fail(QStringLiteral("Die Datei hat die Version %1, dieser Server kennt nur die Versionen 1 bis %2")
                        .arg(version).arg(StateVersion));
    // The settings' length stands behind the fixed fields; a file too short
    // to hold it is incomplete whatever it says.
    const qsizetype lengthAt = at + StateFieldsLength - 2;
    // The version has already been taken, hence the 2 less above: the length stands at byte 15 +
    // 11 = 26. For version 1 it stays 0.
    qsizetype settingsLength = 0;
    if (version >= SettingsStateVersion && bytes.size() >= lengthAt + SettingsLengthLength)
        settingsLength = qFromBigEndian<std::uint16_t>(bytes.constData() + lengthAt);
    // The size must match exactly; after this check the reads below cannot run past the end.
    const qsizetype length = StateLength(version, settingsLength);
    if (bytes.size() != length)
        return fail(bytes.size() < length ? QStringLiteral("Die Datei ist unvollständig")
                                          : QStringLiteral("Die Datei ist zu lang"));
    const qsizetype hashed = length - StateHashLength;
    if (QCryptographicHash::hash(QByteArrayView(bytes).first(hashed), QCryptographicHash::Sha256)
        != bytes.mid(hashed))
        return fail(QStringLiteral("Die Prüfsumme der Datei stimmt nicht"));
    const auto on = Take<std::uint8_t>(bytes, at);
    const auto running = Take<std::uint8_t>(bytes, at);
    const auto transmitPower = Take<std::int16_t>(bytes, at);
    const auto divider = Take<std::int32_t>(bytes, at);
    const auto transmitter = Take<std::uint8_t>(bytes, at);
    // Starts from the defaults, which remain for version 1 and for a key that the text does not
    // name.
    TLineSettings settings;
    bool settingsFit = true;
    if (version >= SettingsStateVersion) {
        // The settings' length was read above, ahead of its turn, so it is only skipped here.
        at += SettingsLengthLength;
        for (const QString& line : QString::fromUtf8(bytes.mid(at, settingsLength)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            settingsFit = settingsFit && ApplyLineSetting(settings, line.section(QLatin1Char('='), 0, 0),
                                                          line.section(QLatin1Char('='), 1));
        at += settingsLength;
    }
    // A matching checksum says nothing about the ranges, so they are checked separately, still
    // before a member is touched.
    if (!settingsFit || on > 1 || running > 1 || transmitter > 1 || transmitPower < -1 || transmitPower > MaxTransmitPower
        || divider < -1 || divider > MaxDivider)
        return fail(QStringLiteral("Die Datei enthält unmögliche Werte"));
    // Nothing can fail from here on, so the telephone takes the whole state or none of it. At now
    // points to the RAM in both versions.
    Settings = settings;
    On = on == 1;
    ProgramRunning = running == 1;
    TransmitPower = transmitPower;
    Divider = divider;
    TransmitterOn = transmitter == 1;
    Memory = bytes.mid(at, RamSize);
    return true;
}

// The line's settings stay as they are; StateChanged is called even if nothing was different.
void TK7Telephone::ResetState()
{
    Memory.fill('\0');
    On = true;
    ProgramRunning = false;
    BlocksSinceIdentification = 0;
    TransmitPower = -1;
    Divider = -1;
    TransmitterOn = false;
    Changed();
}

bool TK7Telephone::SaveRam(const QString& fileName, QString* error) const
{
    QString reason;
    if (!WriteRegularFile(fileName, Memory, &reason)) {
        if (error)
            *error = QStringLiteral("Das RAM kann nicht in \"%1\" geschrieben werden: %2")
                         .arg(QuotedPiece(fileName), reason);
        return false;
    }
    return true;
}

QString TK7Telephone::Describe() const
{
    // The settings' text ends with a line break, so the telephone's own lines can follow directly.
    // Radio values not yet set appear as -1.
    return DescribeLineSettings(Settings)
        + QStringLiteral("power=%1\nrunning=%2\ntxpower=%3\ndivider=%4\ntransmitter=%5\n")
              .arg(On ? 1 : 0)
              .arg(ProgramRunning ? 1 : 0)
              .arg(TransmitPower)
              .arg(Divider)
              .arg(TransmitterOn ? 1 : 0);
}
