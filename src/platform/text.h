// Texts held in fixed-width character arrays: a text that does not fit is
// cut to the width minus one bytes, and never in the middle of a UTF-8
// character, then NUL-terminated.
#pragma once

#include <cstddef>
#include <string_view>

// Length in bytes of the longest prefix of `text` that holds at most
// `maxBytes` bytes and ends on a character boundary.
size_t utf8PrefixLength(std::string_view text, size_t maxBytes);

// Copies `text` into `dest` of `width` bytes (width >= 1) as described above.
void copyText(char* dest, size_t width, std::string_view text);

template <size_t N>
void copyText(char (&dest)[N], std::string_view text)
{
    copyText(dest, N, text);
}

// The value of the leading decimal integer of `text` (optional sign, then
// digits, after leading blanks), 0 when it has none.
int leadingInt(std::string_view text);

// Letter-case-insensitive equality of two ASCII texts.
bool equalsNoCase(std::string_view a, std::string_view b);
