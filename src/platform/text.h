// Texts held in fixed-width character arrays: a text that does not fit is
// cut to the width minus one bytes, and never in the middle of a UTF-8
// character, then NUL-terminated. Also the small text checks the program
// shares, and the one conversion of names that come from a medium.
#pragma once

#include <cstddef>
#include <string>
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

// The length of the well-formed UTF-8 sequence at `text[at]` (no overlong
// forms, no surrogates, nothing above U+10FFFF), 0 when none starts there.
size_t utf8SequenceLength(std::string_view text, size_t at);

// Whether `text` is well-formed UTF-8 throughout.
bool isUtf8(std::string_view text);

// A name the medium gives (a volume label, a folder name) as UTF-8 text:
// bytes that already are UTF-8 as they are, any others read as Latin-1, the
// code page older discs and file systems were labelled in.
std::string textOfLabel(std::string_view bytes);
