/*
 * Builds an ID3v2.3 tag in memory from a metadata dictionary. Each value found is decoded to code
 * points, encoded as Latin-1 or UTF-16 and wrapped in a frame; the frames are collected first
 * because the tag header states their total size.
 */
#include "engine/id3v2.h"

#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

struct TextFrame {
    const char* key;
    const char* id;
};

const TextFrame kTextFrames[] = {
    {"title", "TIT2"}, {"artist", "TPE1"}, {"album", "TALB"},     {"genre", "TCON"},
    {"date", "TYER"},  {"track", "TRCK"},  {"copyright", "TCOP"},
};

constexpr uint8_t kLatin1 = 0;
constexpr uint8_t kUtf16 = 1; // with a byte order mark

// The code points of a text; one that is not UTF-8 is read as Latin-1.
std::u32string codePoints(std::string_view text)
{
    std::string utf8 = textOfLabel(text);
    std::u32string points;
    for (size_t i = 0; i < utf8.size();) {
        const size_t length = std::max<size_t>(utf8SequenceLength(utf8, i), 1); // always well-formed here
        const auto byte = [&](size_t k) { return char32_t(static_cast<unsigned char>(utf8[i + k])); };
        // The mask strips the length bits of the lead byte: for C3 A9 the length is 2, 0xC3 & 0x1F
        // is 3, and adding the six bits 0x29 gives 0xE9.
        char32_t c = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (byte(k) & 0x3F);
        points += c;
        i += length;
    }
    return points;
}

// One code point above 0xFF moves the whole text to UTF-16; otherwise each fits in one Latin-1
// byte.
uint8_t encodingOf(const std::u32string& text)
{
    for (char32_t c : text)
        if (c > 0xFF)
            return kUtf16;
    return kLatin1;
}

void appendUtf16(std::vector<uint8_t>& out, char32_t unit)
{
    out.push_back(uint8_t(unit & 0xFF));
    out.push_back(uint8_t(unit >> 8));
}

// `text` in `encoding`, without the encoding byte and unterminated.
std::vector<uint8_t> encoded(const std::u32string& text, uint8_t encoding)
{
    std::vector<uint8_t> out;
    if (encoding == kLatin1) {
        for (char32_t c : text)
            out.push_back(uint8_t(c));
        return out;
    }
    // Written low byte first, the mark comes out as FF FE and tells readers the order of the units
    // after it.
    appendUtf16(out, 0xFEFF);
    for (char32_t c : text) {
        if (c < 0x10000) {
            appendUtf16(out, c);
        } else {
            // Code points past 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // giving D83D and DE00.
            appendUtf16(out, 0xD800 + ((c - 0x10000) >> 10));
            appendUtf16(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

void appendTerminator(std::vector<uint8_t>& body, uint8_t encoding)
{
    // The terminator is as wide as a code unit, so UTF-16 takes two zero bytes.
    body.insert(body.end(), encoding == kUtf16 ? 2 : 1, 0);
}

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bitsPerByte)
{
    const uint32_t mask = (1u << bitsPerByte) - 1;
    // Always four bytes, highest first. 300 becomes 00 00 01 2C with 8 bits per byte and 00 00 02
    // 2C with 7, where the top bit of each byte stays clear.
    for (int shift = 3 * bitsPerByte; shift >= 0; shift -= bitsPerByte)
        out.push_back(uint8_t((value >> shift) & mask));
}

void appendFrame(std::vector<uint8_t>& frames, const char* id, const std::vector<uint8_t>& body)
{
    frames.insert(frames.end(), id, id + 4);
    // The size counts the body only, not the ten-byte frame header, and in version 2.3 it is a
    // plain integer, unlike the tag's size.
    appendBigEndian(frames, uint32_t(body.size()), 8);
    frames.insert(frames.end(), 2, 0); // no flags
    frames.insert(frames.end(), body.begin(), body.end());
}

void appendTextFrame(std::vector<uint8_t>& frames, const char* id, const std::u32string& text)
{
    const uint8_t encoding = encodingOf(text);
    std::vector<uint8_t> body{encoding};
    const std::vector<uint8_t> bytes = encoded(text, encoding);
    body.insert(body.end(), bytes.begin(), bytes.end());
    appendFrame(frames, id, body);
}

// A comment with no short description, in English.
void appendComment(std::vector<uint8_t>& frames, const std::u32string& text)
{
    // A single encoding byte covers both description and text, so both must use the encoding
    // chosen from the text; the terminator parts them.
    const uint8_t encoding = encodingOf(text);
    std::vector<uint8_t> body{encoding, 'e', 'n', 'g'};
    const std::vector<uint8_t> description = encoded(U"", encoding);
    body.insert(body.end(), description.begin(), description.end());
    appendTerminator(body, encoding);
    const std::vector<uint8_t> bytes = encoded(text, encoding);
    body.insert(body.end(), bytes.begin(), bytes.end());
    appendFrame(frames, "COMM", body);
}

// The year frame holds exactly four digits: the year of a date, or nothing.
std::string yearOf(const std::string& date)
{
    // "2024-05-01" gives 2024, but "20240501" gives nothing because a fifth digit follows.
    if (date.size() < 4 || (date.size() > 4 && std::isdigit(static_cast<unsigned char>(date[4]))))
        return {};
    for (int i = 0; i < 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(date[i])))
            return {};
    return date.substr(0, 4);
}

std::string valueOf(const AVDictionary* metadata, const char* key)
{
    // With no flags the whole key must match, regardless of case.
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e ? e->value : "";
}

} // namespace

std::vector<uint8_t> engine_id3v2_3_tag(const AVDictionary* metadata)
{
    std::vector<uint8_t> frames;
    for (const TextFrame& f : kTextFrames) {
        std::string value = valueOf(metadata, f.key);
        if (std::string_view(f.id) == "TYER")
            value = yearOf(value);
        // A date that yearOf rejects therefore leaves no year frame.
        if (!value.empty())
            appendTextFrame(frames, f.id, codePoints(value));
    }
    if (std::string comment = valueOf(metadata, "comment"); !comment.empty())
        appendComment(frames, codePoints(comment));
    // With no frames the result is an empty vector, not a bare header.
    if (frames.empty())
        return {};
    std::vector<uint8_t> tag{'I', 'D', '3', 3, 0, 0}; // version 2.3.0, no flags
    // The ten header bytes are not counted.
    appendBigEndian(tag, uint32_t(frames.size()), 7); // synchsafe
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}
