#pragma once

#include <cstdint>
#include <vector>

// A growable array of unsigned bytes; lengthening fills with 0.
using TByteArray = std::vector<std::uint8_t>;
