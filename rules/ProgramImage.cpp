#include "rules/ProgramImage.h"

#include <algorithm>
#include <string_view>

bool HasProgramIdentifier(const TByteArray& firstBytes)
{
    constexpr std::string_view identifier = "SK7PRG";
    return firstBytes.size() == identifier.size()
        && std::equal(firstBytes.begin(), firstBytes.end(), identifier.begin(),
                      [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}
