#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

// Requests for the radio of the K7, on channel 3.

constexpr std::uint8_t RadioChannel = 3;
constexpr std::uint8_t TransmitterOnCommand = 0x0D;
constexpr std::uint8_t TransmitterOffCommand = 0x0E;

// Set transmit power: 0x11, then the power. Empty for a power outside 0 to 255.
std::optional<QByteArray> PowerBlock(std::int32_t power);

// Set frequency: 0x04, then the total divider, low byte first. The telephone
// takes 16 bits; a total below 0 or above 65535 would tune it elsewhere, so it
// is refused with an error naming the total and the range.
QByteArray FrequencyBlock(std::int32_t total);
