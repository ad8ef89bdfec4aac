// The real velmora on a real X server (the Xvfb display scripts/test
// starts and names in VELMORA_XVFB_DISPLAY; skipped without one), driven
// by input events from xdotool as a user would: Open Folder, the path typed
// into the folder chooser, Uncheck All from the list's menu, one chapter
// ticked with the keyboard, Start, the result message answered; and the
// window grown to the whole screen, as a maximise does, with a disc dropped
// on it from a drag source of the test's own (XDND). The program runs from
// a program folder of its own, so its settings.ini stays in the test's
// temporary folder.
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
    RunningProgram(const std::string& program, const std::vector<std::string>& environment,
                   std::vector<std::string> arguments = {"-Embedding"}) // no Tip of the Day before the window
    {
        std::vector<std::string> env(environment);
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 8) != "DISPLAY=" && std::string_view(*e).substr(0, 16) != "QT_QPA_PLATFORM=")
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string name = program;
        std::vector<char*> argv{name.data()};
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
    }
    ~RunningProgram() { stop(); }
    // Ends the program with SIGTERM, as a log-out does: its exit status, or
    // 128 + the signal that ended it (-1 once stopped).
    int stop()
    {
        if (pid_ <= 0)
            return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// velmora from a program folder of its own on the Xvfb display, its main
// window found.
class VelmoraOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* given = std::getenv("VELMORA_XVFB_DISPLAY");
        if (!given || !*given)
            GTEST_SKIP() << "no Xvfb display (scripts/test starts one)";
        display = given;
        setenv("DISPLAY", given, 1);
        fs::copy_file(std::string(VELMORA_BINARY_DIR) + "/bin/velmora", folder.file("velmora"));
        fs::copy_file(std::string(VELMORA_BINARY_DIR) + "/bin/profiles.xml", folder.file("profiles.xml"));
        testsupport::writeFile(folder.file("settings.ini"),
                               "[Settings]\nProfileIndex=0\nOutputZune=" + out.path().string() + "\n");
        velmora.emplace(folder.file("velmora"), std::vector<std::string>{"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
        ASSERT_GT(velmora->pid(), 0);
        ASSERT_TRUE(within(std::chrono::seconds(15), [&] {
            auto found = windowsOf(velmora->pid(), "^Quorin Velmora Converter$");
            if (!found.empty())
                window = found.front();
            return !window.empty();
        }));
    }

    // SIGTERM closes the window as its close button does: a clean exit
    // (and, in a sanitized build, no leak or memory fault on the way out).
    void TearDown() override
    {
        if (velmora && !HasFailure()) {
            EXPECT_EQ(velmora->stop(), 0);
        }
    }

    void clickAt(int x, int y, int button = 1)
    {
        xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click " +
                std::to_string(button));
    }
    // A window of the program's whose name matches `name` shows within `seconds`.
    bool shows(const std::string& name, int seconds = 10)
    {
        return within(std::chrono::seconds(seconds), [&] { return !windowsOf(velmora->pid(), name).empty(); });
    }

    std::string display;
    testsupport::TempDir folder, out;
    std::optional<RunningProgram> velmora;
    std::string window;
};

} // namespace

TEST_F(VelmoraOnXvfb, OpensAGeneratedDiscAndConvertsOneChapter)
{

    clickAt(px(114 + 32), px(162 + 6)); // Open  Folder
    std::vector<std::string> chooser;
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
        chooser = windowsOf(velmora->pid(), "^Please Open DVD Folder");
        return !chooser.empty();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // until its edit box has the focus
    xdotool("type --delay 5 '" + std::string(VELMORA_BINARY_DIR) + "/discs/ntsc_multi/VIDEO_TS'");
    xdotool("key Return");
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return windowsOf(velmora->pid(), "^Please Open").empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // Row 0 of the list, its menu's Uncheck All, then its first chapter
    // shown and ticked.
    clickAt(px(70), 41);
    clickAt(px(70), 41, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool("key Down Down Down Down Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool("key KP_Add Down space");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    clickAt(px(361 + 21), px(185 + 23)); // Start
    // The result message is the program's second window of that caption.
    ASSERT_TRUE(within(std::chrono::seconds(30),
                       [&] { return windowsOf(velmora->pid(), "^Quorin Velmora Converter$").size() >= 2; }));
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

// Grown to the whole screen, the controls below the list stay by the
// bottom edge; a folder dragged from elsewhere and dropped on the list
// opens as its disc.
TEST_F(VelmoraOnXvfb, GrowsToTheScreenAndOpensADiscDroppedOnIt)
{
    xdotool("windowmove --sync " + window + " 0 0");
    xdotool("windowsize --sync " + window + " 1280 1000");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int grown = 1000 - px(243);
    clickAt(px(114 + 32), px(162 + 6) + grown); // Open  Folder, moved down with the bottom edge
    ASSERT_TRUE(shows("^Please Open DVD Folder"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool("windowfocus --sync " + windowsOf(velmora->pid(), "^Please Open DVD Folder").front());
    xdotool("key Escape");
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return windowsOf(velmora->pid(), "^Please Open").empty(); }));

    RunningProgram source(std::string(VELMORA_BINARY_DIR) + "/tests/app/velmora_drag_source",
                          {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"},
                          {std::string(VELMORA_BINARY_DIR) + "/discs/two_sets"});
    std::string sourceWindow;
    ASSERT_TRUE(within(std::chrono::seconds(15), [&] {
        auto found = windowsOf(source.pid(), "^velmora drag source$");
        if (!found.empty())
            sourceWindow = found.front();
        return !sourceWindow.empty();
    }));
    xdotool("windowraise " + sourceWindow);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool("mousemove 960 760 mousedown 1");
    for (int step = 1; step <= 10; ++step) { // a drag is a run of moves
        xdotool("mousemove " + std::to_string(960 - step * 66) + " " + std::to_string(760 - step * 50));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    xdotool("mouseup 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // The disc's first row, and its name in Rename's caption.
    clickAt(px(70), 41);
    clickAt(px(70), 41, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool("key Down Return");
    EXPECT_TRUE(shows("^Rename: .*_0000\\.mp4$"));
    xdotool("key Escape");

    // Its pictures, from the list's menu.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clickAt(px(70), 41, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool("key Down Down Return");
    EXPECT_TRUE(shows("^Preview: .*_0000\\.mp4$", 20));
    xdotool("key Escape");
}
