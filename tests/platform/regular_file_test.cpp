// The program's own files are read and written only when they are files:
// a FIFO (with or without a writer at its other end), a folder or a device
// in their place reads as a missing file and is never written, and nothing
// waits. An alarm ends the test program should anything block.
#include "platform/private_profile.h"
#include "platform/regular_file.h"
#include "platform/text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempDir;

namespace {

struct Kind {
    const char* what;
    bool isFile;
    // Puts the kind at `path`; returns a descriptor to close afterwards, or -1.
    int (*make)(const std::string& path);
};

const Kind kKinds[] = {
    {"a file", true, [](const std::string& p) { testsupport::writeFile(p, "[Settings]\nThreads=3\n"); return -1; }},
    {"a link to a file", true,
     [](const std::string& p) {
         testsupport::writeFile(p + ".target", "[Settings]\nThreads=3\n");
         std::filesystem::create_symlink(p + ".target", p);
         return -1;
     }},
    {"a FIFO", false, [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0 ? -1 : -2; }},
    {"a FIFO with a writer", false,
     [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0 ? open(p.c_str(), O_RDWR) : -2; }},
    {"a folder", false, [](const std::string& p) { return std::filesystem::create_directory(p) ? -1 : -2; }},
    {"a link to a device", false,
     [](const std::string& p) {
         std::filesystem::create_symlink("/dev/zero", p);
         return -1;
     }},
};

} // namespace

TEST(RegularFile, OnlyARegularFileIsReadOrWritten)
{
    alarm(20);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        TempDir dir;
        std::string path = dir.file("settings.ini");
        int held = kind.make(path);
        ASSERT_NE(held, -2);
        EXPECT_EQ(readRegularFile(path).has_value(), kind.isFile);
        EXPECT_EQ(GetPrivateProfileIntA("Settings", "Threads", -1, path.c_str()), kind.isFile ? 3 : -1);
        EXPECT_EQ(WritePrivateProfileStringA("Settings", "Threads", "5", path.c_str()), kind.isFile);
        EXPECT_EQ(GetPrivateProfileIntA("Settings", "Threads", -1, path.c_str()), kind.isFile ? 5 : -1);
        if (!kind.isFile) { // left as it was
            EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        }
        if (held >= 0)
            close(held);
    }
    TempDir dir;
    EXPECT_FALSE(readRegularFile(dir.file("missing")).has_value());
    EXPECT_EQ(openRegularFileStream(dir.file("missing")), nullptr);
    alarm(0);
}

TEST(LabelText, UnlessItIsUtf8ALabelIsReadAsLatin1)
{
    struct Case { const char* bytes; const char* text; } cases[] = {
        {"MOVIE", "MOVIE"},
        {"\xC3\x9C" "BER", "\xC3\x9C" "BER"},          // already UTF-8: kept
        {"\xDC" "BER", "\xC3\x9C" "BER"},               // Latin-1 "Ü"
        {"CAF\xC3", "CAF\xC3\x83"},                     // a cut sequence is no UTF-8
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},               // overlong "/" is no UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},   // a surrogate is no UTF-8
        {"\xF0\x9F\x8E\xAC", "\xF0\x9F\x8E\xAC"},       // four bytes: kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOfLabel(c.bytes), c.text) << c.bytes;
        EXPECT_TRUE(isUtf8(textOfLabel(c.bytes)));
    }
}
