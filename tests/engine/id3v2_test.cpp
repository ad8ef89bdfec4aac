// The ID3v2.3 tag an MP3 begins with, byte for byte: the header with its
// synchsafe size, text frames in ISO-8859-1 where they can be and UTF-16
// where they cannot, the comment as COMM, the year as four digits or not
// at all.
#include "engine/id3v2.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A frame as the tag should hold it: the four-letter id, the body size as a plain big-endian
// number, two zero flag bytes and the body. The ten header bytes are not counted; a body of 301
// bytes gives 0, 0, 1, 45.
std::string frame(const char* id, const std::string& body)
{
    const size_t n = body.size();
    return std::string(id) + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n), 0, 0} + body;
}

// The size here has seven bits a byte and leaves out the tag's own ten header bytes. The explicit
// length 6 keeps the zero bytes of the literal, which would otherwise end the string.
std::string tagOf(const std::string& frames)
{
    const size_t n = frames.size();
    return std::string("ID3\x03\x00\x00", 6) +
           std::string{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)} +
           frames;
}

// The leading zero byte marks the text as ISO-8859-1. It is built by count because the literal
// "\0" would convert to an empty string.
std::string latin1(const std::string& text)
{
    return std::string(1, '\0') + text;
}

// The dictionary copies keys and values, and a repeated key would replace the earlier one. It is
// freed as soon as the tag is built, since the tag has its own bytes.
std::string bytesOf(const std::vector<std::pair<const char*, const char*>>& texts)
{
    AVDictionary* metadata = nullptr;
    for (const auto& [key, value] : texts)
        av_dict_set(&metadata, key, value, 0);
    std::vector<uint8_t> tag = engine_id3v2_3_tag(metadata);
    av_dict_free(&metadata);
    return std::string(tag.begin(), tag.end());
}

} // namespace

TEST(Id3v2Tag, TextsBecomeTheFramesOlderPlayersRead)
{
    // A named string, because the table keeps only a pointer to its characters.
    const std::string comment = "A comment longer than the twenty-eight characters of ID3v1";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> texts;
        std::string bytes;
    } cases[] = {
        {"no texts, no tag", {{"encoder", "x"}}, ""},
        {"frames in a fixed order, the comment in English without a description",
         {{"comment", comment.c_str()}, {"track", "3/12"}, {"title", "T"}, {"artist", "A"}},
         tagOf(frame("TIT2", latin1("T")) + frame("TPE1", latin1("A")) + frame("TRCK", latin1("3/12")) +
               frame("COMM", std::string("\0eng\0", 5) + comment))},
        {"Latin-1 letters stay one byte; bytes that are not UTF-8 read as Latin-1",
         {{"album", "Caf\xC3\xA9"}, {"genre", "Caf\xE9"}},
         tagOf(frame("TALB", latin1("Caf\xE9")) + frame("TCON", latin1("Caf\xE9")))},
        {"beyond Latin-1: UTF-16 with a byte order mark, surrogates for the astral planes",
         {{"title", "\xCE\xA9\xF0\x9F\x8E\xAC"}, {"comment", "\xCE\xA9"}},
         tagOf(frame("TIT2", std::string("\x01\xFF\xFE\xA9\x03\x3C\xD8\xAC\xDF", 9)) +
               frame("COMM", std::string("\x01" "eng" "\xFF\xFE\0\0" "\xFF\xFE\xA9\x03", 12)))},
        {"the year of a date", {{"date", "2026-05-01"}}, tagOf(frame("TYER", latin1("2026")))},
        {"no year in a date of other digits", {{"date", "20260"}, {"copyright", "(c)"}},
         tagOf(frame("TCOP", latin1("(c)")))},
    };
    // The astral character of the UTF-16 case is U+1F3AC. Less 0x10000 that is 0xF3AC, whose upper
    // and lower ten bits give the surrogates D83C and DFAC, stored low byte first as 3C D8 AC DF.
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(c.texts), c.bytes) << c.what;

    // The size is synchsafe: seven bits a byte.
    const std::string big = bytesOf({{"comment", std::string(300, 'x').c_str()}});
    // 315 is 2 * 128 + 59, hence 02 3B. As a plain number it would end in 01 3B; sizes below 128
    // look the same in both forms, so a long comment is needed to tell them apart.
    EXPECT_EQ(big.substr(6, 4), std::string("\x00\x00\x02\x3B", 4)); // 10 + 5 + 300 = 315
}
