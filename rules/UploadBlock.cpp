/*
 * Sizes and assembles the blocks of an upload, header first.
 */
#include "rules/UploadBlock.h"

std::int32_t NextBlockDataLength(std::int32_t endAddress, std::int32_t uploadAddress)
{
    // In 64 bits, as the difference of two 32-bit addresses can overflow. With 600 bytes to send,
    // successive blocks take 251, 251 and 98.
    const std::int64_t left = std::int64_t(endAddress) - uploadAddress;
    if (left <= 0)
        return 0;
    return left > MaxBlockData ? MaxBlockData : std::int32_t(left);
}

QByteArray BuildUploadBlock(std::uint8_t memoryType, std::int32_t address, const TByteArray& data)
{
    QByteArray block;
    block.reserve(UploadBlockHeaderLength + qsizetype(data.size()));
    block.append(char(UploadBlockCommand));
    block.append(char(memoryType));
    // 0x0800 is sent as 00 08 00.
    block.append(char((address >> 16) & 0xFF));
    block.append(char((address >> 8) & 0xFF));
    block.append(char(address & 0xFF));
    block.append(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    return block;
}
