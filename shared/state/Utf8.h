#pragma once

#include <cstddef>

namespace kivo
{
// Whether bytes (up to a zero byte or the end) are well-formed UTF-8: every lead byte followed by as
// many continuation bytes as it announces. The framework's strings step over a multi-byte character
// by its first byte alone, and its own check of a text looks at the lead bytes only.
inline bool isWellFormedUtf8 (const unsigned char* text, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size && text[i] != 0;)
    {
        const auto lead = text[i];
        const std::size_t following = lead < 0x80                   ? 0
                                      : lead >= 0xc2 && lead <= 0xdf ? 1
                                      : lead >= 0xe0 && lead <= 0xef ? 2
                                      : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                     : 4;
        if (following > 3 || following >= size - i)
            return following == 0;
        for (std::size_t k = 1; k <= following; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
        i += following + 1;
    }
    return true;
}
} // namespace kivo
