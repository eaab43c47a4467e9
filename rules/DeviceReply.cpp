/*
 * Keeps a reply in a fixed buffer beside its length; both checks read through ReplyByte, so bytes
 * of earlier replies never decide.
 */
#include "rules/DeviceReply.h"

#include <algorithm>

std::uint16_t StoreReply(TReplyBuffer& buffer, const QByteArray& block)
{
    // Limited before narrowing: 65537 bytes cast directly would count as 1.
    const auto length = static_cast<std::uint16_t>(std::min<qsizetype>(block.size(), qsizetype(buffer.size())));
    std::copy_n(reinterpret_cast<const std::uint8_t*>(block.constData()), length, buffer.begin());
    return length;
}

int ReplyByte(const TReplyBuffer& buffer, std::uint16_t length, int index)
{
    if (index < 0 || index >= length || index >= int(buffer.size()))
        return -1;
    return buffer[std::size_t(index)];
}

bool IsAcknowledgement(const TReplyBuffer& buffer, std::uint16_t length)
{
    return ReplyByte(buffer, length, 0) == ACK;
}

bool CarriesK7DeviceType(const TReplyBuffer& buffer, std::uint16_t length)
{
    // The -1 for a missing byte equals no character, so short replies fail here.
    return ReplyByte(buffer, length, 2) == '4' && ReplyByte(buffer, length, 3) == '5'
        && ReplyByte(buffer, length, 4) == '5';
}
