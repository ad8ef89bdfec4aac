/*
 * Runs a small shell script through the opener and reads back from a record file how many
 * arguments it got and what the first one was. The script runs on its own, so the test waits for a
 * marker file first. Starts that cannot work must return an error number.
 */
#include "platform/opener.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using testsupport::TempDir;

namespace {

// Waits up to two seconds for a file the started program writes.
std::string awaitFile(const std::string& path)
{
    for (int i = 0; i < 200 && !std::filesystem::exists(path + ".done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return testsupport::readFile(path);
}

} // namespace

TEST(Opener, TheProgramGetsTheAddressAsOneArgumentWithoutAShell)
{
    TempDir dir;
    std::string program = dir.file("opener");
    std::string record = dir.file("argv");
    // The script touches the marker after printf has finished, so awaitFile does not read a
    // half-written record.
    testsupport::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record + "'\ntouch '" + record +
                                        ".done'\n");
    chmod(program.c_str(), 0755);
    std::string pwned = dir.file("pwned");
    // A shell would run each touch and create `pwned`; passed whole, the address stays one
    // argument and the record begins with 1.
    std::string address = "http://example.org/a b;touch " + pwned + " `touch " + pwned + "` $(touch " + pwned + ")";
    ASSERT_EQ(openWithDesktopOpener(address, [&](const std::vector<std::string>& argv) {
                  EXPECT_EQ(argv, (std::vector<std::string>{kDesktopOpener, address}));
                  return startProgram({program, argv[1]});
              }),
              0);
    EXPECT_EQ(awaitFile(record), "1\n" + address + "\n");
    EXPECT_FALSE(std::filesystem::exists(pwned));
}

TEST(Opener, AMissingProgramIsReported)
{
    EXPECT_EQ(startProgram({"/nonexistent/velmora-opener", "http://example.org/"}), ENOENT);
    EXPECT_EQ(startProgram({}), EINVAL);
}
