/*
 * Builds the request blocks for the radio's power and frequency, refusing values that do not fit
 * their bytes: the power by an empty result, the divider by an exception.
 */
#include "rules/RadioBlocks.h"

#include <QString>
#include <stdexcept>

namespace {

constexpr char SetPowerCode = 0x11;
constexpr char SetFrequencyCode = 0x04;

} // namespace

std::optional<QByteArray> PowerBlock(std::int32_t power)
{
    // Checked before the cast, which would turn 256 into 0.
    if (power < 0 || power > 255)
        return std::nullopt;
    QByteArray block;
    block.append(SetPowerCode);
    block.append(static_cast<char>(power));
    return block;
}

QByteArray FrequencyBlock(std::int32_t total)
{
    if (total < 0 || total > 0xFFFF)
        throw std::runtime_error(
            QStringLiteral("Der Gesamtteiler %1 liegt außerhalb des Bereichs 0 bis 65535 und wird nicht gesendet")
                .arg(total)
                .toStdString());
    QByteArray block;
    block.append(SetFrequencyCode);
    // 0x1234 goes out as 04 34 12.
    block.append(static_cast<char>(total & 0xFF));
    block.append(static_cast<char>((total >> 8) & 0xFF));
    return block;
}
