#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>

// The telephone's requests on channel 0 and the rules for judging its replies.

constexpr std::uint8_t ACK = 0x06; // first byte of an accepting reply

constexpr std::uint8_t LoaderChannel = 0; // the QBP channel of these requests

constexpr std::uint8_t IdentifyCommand = 0x01;
constexpr std::uint8_t ResetCommand = 0xFF;
constexpr std::uint8_t PowerOffCommand = 0xFE;
// Starts the user program at 0x0800.
inline const QByteArray RunBlock = QByteArray::fromRawData("\xF0\x00\x08\x10", 4);

using TReplyBuffer = std::array<std::uint8_t, 256>;

// Copies a reply block into the buffer from index 0 on, at most 256 bytes, and
// gives their number. Bytes behind them keep what earlier replies left there.
std::uint16_t StoreReply(TReplyBuffer& buffer, const QByteArray& block);

// The reply's byte at index, or -1 when index lies at or beyond the reply's
// length: what earlier replies left behind it does not count.
int ReplyByte(const TReplyBuffer& buffer, std::uint16_t length, int index);

// The reply begins with ACK; an empty reply is a refusal.
bool IsAcknowledgement(const TReplyBuffer& buffer, std::uint16_t length);

// The identification reply carries the device type "455" of a K7 with SK7BOS
// at its bytes 2 to 4; a shorter reply does not.
bool CarriesK7DeviceType(const TReplyBuffer& buffer, std::uint16_t length);
