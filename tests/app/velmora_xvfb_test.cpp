// The real velmora on a real X server (the Xvfb display scripts/test
// starts and names in VELMORA_XVFB_DISPLAY; skipped without one), driven
// by input events from xdotool as a user would: Open Folder, the path typed
// into the folder chooser, Uncheck All from the list's menu, one chapter
// ticked with the keyboard, Start, the result message answered. The
// program runs from a program folder of its own, so its settings.ini stays
// in the test's temporary folder.
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Pixels of the main window's dialog units (Liberation Sans 8: 1.5 each way).
int px(int units)
{
    return units * 3 / 2;
}

std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    return text;
}

void xdotool(const std::string& arguments)
{
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

// The ids of the program's visible windows whose name matches `name`.
std::vector<std::string> windowsOf(pid_t pid, const std::string& name)
{
    std::string ids = output("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '" + name + "'");
    std::vector<std::string> found;
    for (size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1)
        found.push_back(ids.substr(at, end - at));
    return found;
}

template <class Condition>
bool within(std::chrono::seconds limit, Condition condition)
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& environment)
    {
        std::vector<std::string> env(environment);
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 8) != "DISPLAY=" && std::string_view(*e).substr(0, 16) != "QT_QPA_PLATFORM=")
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string name = program, embedding = "-Embedding"; // no Tip of the Day before the window
        char* argv[] = {name.data(), embedding.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
    }
    ~RunningProgram()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

} // namespace

TEST(VelmoraOnXvfb, OpensAGeneratedDiscAndConvertsOneChapter)
{
    const char* display = std::getenv("VELMORA_XVFB_DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no Xvfb display (scripts/test starts one)";
    setenv("DISPLAY", display, 1);

    testsupport::TempDir folder, out;
    fs::copy_file(std::string(VELMORA_BINARY_DIR) + "/bin/velmora", folder.file("velmora"));
    fs::copy_file(std::string(VELMORA_BINARY_DIR) + "/bin/profiles.xml", folder.file("profiles.xml"));
    testsupport::writeFile(folder.file("settings.ini"),
                           "[Settings]\nProfileIndex=0\nOutputZune=" + out.path().string() + "\n");
    RunningProgram velmora(folder.file("velmora"), {std::string("DISPLAY=") + display, "QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(velmora.pid(), 0);
    std::string window;
    ASSERT_TRUE(within(std::chrono::seconds(15), [&] {
        auto found = windowsOf(velmora.pid(), "^Quorin Velmora Converter$");
        if (!found.empty())
            window = found.front();
        return !window.empty();
    }));
    auto clickAt = [&](int x, int y, int button = 1) {
        xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click " +
                std::to_string(button));
    };

    clickAt(px(114 + 32), px(162 + 6)); // Open  Folder
    std::vector<std::string> chooser;
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
        chooser = windowsOf(velmora.pid(), "^Please Open DVD Folder");
        return !chooser.empty();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // until its edit box has the focus
    xdotool("type --delay 5 '" + std::string(VELMORA_BINARY_DIR) + "/discs/ntsc_multi/VIDEO_TS'");
    xdotool("key Return");
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return windowsOf(velmora.pid(), "^Please Open").empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // Row 0 of the list, its menu's Uncheck All, then its first chapter
    // shown and ticked.
    clickAt(px(70), 41);
    clickAt(px(70), 41, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool("key Down Down Down Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool("key KP_Add Down space");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    clickAt(px(361 + 21), px(185 + 23)); // Start
    // The result message is the program's second window of that caption.
    ASSERT_TRUE(within(std::chrono::seconds(30),
                       [&] { return windowsOf(velmora.pid(), "^Quorin Velmora Converter$").size() >= 2; }));
    xdotool("key Return");

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out.path()))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().ends_with("_chp00.mp4")) << files[0];
    std::string bytes = testsupport::readFile(files[0]);
    ASSERT_GT(bytes.size(), 10000u);
    EXPECT_EQ(bytes.substr(4, 4), "ftyp");
}
