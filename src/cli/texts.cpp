/*
 * Prepares text for output: jsonString makes a quoted JSON string, and printable makes text that
 * stays on one line.
 */
#include "cli/texts.h"

#include "platform/text.h"

#include <cstdio>

namespace {

void appendEscape(std::string& out, unsigned char c)
{
    char esc[8];
    std::snprintf(esc, sizeof esc, "\\u%04x", c);
    out += esc;
}

} // namespace

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8SequenceLength(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || length == 0) {
            appendEscape(out, c);
            length = 1;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

std::string printable(std::string text)
{
    // Bytes from 0x80 up are kept, so UTF-8 names survive, while newlines and escape characters
    // cannot disturb the terminal.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}
