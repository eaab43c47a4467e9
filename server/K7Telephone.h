#pragma once

#include "server/LineSettings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// What the telephone does with one request.
struct TTelephoneAnswer {
    enum TKind {
        Reply,           // it answers with Bytes
        Silent,          // it should answer but does not: the server times out
        NoReplyExpected, // the request has no answer (power off)
    };
    TKind Kind = Silent;
    QByteArray Bytes;
};

// The K7 telephone running SK7BOS as the server's built-in line. Channel 0
// carries the loader's commands, channel 3 the radio's; nothing answers on
// the other channels.
class TK7Telephone {
public:
    static constexpr std::uint8_t Ack = 0x06;
    static constexpr std::uint8_t Nak = 0x15;
    static constexpr int RamSize = 0x8000;
    static constexpr int UserAreaStart = 0x0800;
    static constexpr int UserAreaEnd = 0x8000; // one past the last byte
    static constexpr std::uint8_t UserRamType = 1;

    TK7Telephone();

    TLineSettings Settings;
    // Settings that the kept state should keep: StateChanged is told.
    void SetSettings(const TLineSettings& settings);

    TTelephoneAnswer Handle(std::uint8_t channel, const QByteArray& request);

    const QByteArray& Ram() const { return Memory; }
    // Writes the 32 KiB of RAM to a regular file or a new one; the error
    // text tells why it failed.
    bool SaveRam(const QString& fileName, QString* error) const;

    bool PoweredOn() const { return On; }
    // Switched off, it answers nothing and its program stops, as after the
    // power-off command.
    void SetPower(bool on);

    // Applies "key=value" pairs separated by blanks or line breaks: the keys
    // of TLineSettings and power=0|1. On an error, which quotes (the start
    // of) the first pair that does not fit, nothing is changed.
    bool Configure(const QString& text, QString* error);

    // The telephone's state as "key=value" lines, settings included.
    QString Describe() const;

    // What a telephone on the bench keeps while no server runs: its RAM,
    // its power, whether a program was started, the radio's last values and
    // the transmitter, and the line's settings. SaveState gives it as bytes
    // of a fixed size with a checksum; RestoreState takes only such bytes
    // and otherwise changes nothing and says why, in German.
    QByteArray SaveState() const;
    bool RestoreState(const QByteArray& bytes, QString* error);
    // As it comes from the factory: RAM cleared, switched on, no program
    // started, no radio values, transmitter off.
    void ResetState();

    // Called whenever what SaveState gives may have changed.
    std::function<void()> StateChanged;

private:
    TTelephoneAnswer HandleLoader(const QByteArray& request);
    TTelephoneAnswer HandleRadio(const QByteArray& request);
    TTelephoneAnswer HandleUploadBlock(const QByteArray& request);
    QByteArray IdentificationReply() const;
    void Changed();

    QByteArray Memory;
    bool On = true;
    bool ProgramRunning = false;
    int BlocksSinceIdentification = 0;
    int TransmitPower = -1;
    int Divider = -1;
    bool TransmitterOn = false;
};
