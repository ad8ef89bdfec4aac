// The program as a package installs it: `cmake --install` into a temporary
// prefix made read-only, used by an unprivileged user with a home of its
// own (listing and converting a generated disc, and the window saving its
// settings), and the .deb with what it holds.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Root of the build tree, supplied by the build as a macro. The tests install from it, package
// from it and run programs in it.
const std::string kBuild = VELMORA_BINARY_DIR;

struct Ran {
    // Stays -1 when the pipes could not be made; a child ended by a signal gives 128 plus the
    // signal number.
    int exitCode = -1;
    std::string out, err;
};

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

struct Launch {
    // The child's whole environment: nothing is inherited from the test process, so an empty list
    // means not even PATH is set.
    std::vector<std::string> env;
    const Account* as = nullptr; // else this process's user
    bool pendingTerm = false;    // SIGTERM waiting from the first instruction on
};

void enterChild(const Launch& how)
{
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Any failure ends the child with 126, so the program never runs with the wrong
    // rights.
    if (how.as && (setgroups(0, nullptr) != 0 || setgid(how.as->gid) != 0 || setuid(how.as->uid) != 0))
        _exit(126);
    // The signal mask and pending signals survive execve. SIGTERM is blocked and then raised, so
    // it waits until the program unblocks it, and the test needs no delay to guess when start-up
    // is done.
    if (how.pendingTerm) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, nullptr);
        raise(SIGTERM);
    }
    // The timer survives execve as well. SIGALRM ends a program that does not handle it, and run()
    // then reports 128 + 14 = 142.
    alarm(120); // a program that hangs ends the test instead of holding it
}

// Runs `argv` with only the environment `how.env`, collecting both streams.
Ran run(std::vector<std::string> argv, const Launch& how = {})
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // After dup2 the originals are surplus. A write end left open in the child would keep the
        // pipe from reaching its end while the program still ran.
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        std::vector<char*> args, envp;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        // execve wants pointers to writable characters, and `how` is const, so the strings are
        // copied. The copy must live until the call.
        std::vector<std::string> env = how.env;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        enterChild(how);
        // execve does not search PATH, so argv[0] must be a full path. It returns only on failure,
        // and _exit then leaves without running the exit handlers or flushing the buffers
        // inherited from the test process.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // As long as the parent held the write ends itself, read would never report the end of the
    // streams.
    close(out[1]);
    close(err[1]);
    Ran r;
    pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[] = {&r.out, &r.err};
    // Both pipes are drained together. Reading one to its end first could deadlock with a child
    // blocked on the other, full pipe.
    for (int open = 2; open > 0;) {
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can arrive while data is still buffered, so reading goes on until read
            // returns nothing. A finished entry has fd -1, which poll ignores.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
                continue;
            }
            close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Sorted because directory iteration has no fixed order. Only names are listed, so comparing two
// results shows added or removed entries but not changed contents.
std::vector<std::string> treeOf(const fs::path& top)
{
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(top))
        entries.push_back(fs::relative(e.path(), top).string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A failed ASSERT marks the test as failed but leaves only this helper; the caller carries on.
void giveTo(const fs::path& path, const Account& account)
{
    ASSERT_EQ(chown(path.c_str(), account.uid, account.gid), 0) << path;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// The installed layout as a user meets it: nothing can be written beside
// the programs, so every file of the user's lands in the user's own
// folders, and the prefix stays as the install left it.
TEST(Install, AnUnprivilegedUserConvertsWithAReadOnlyInstallAndKeepsItsFilesAtHome)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "switching to an unprivileged user needs root and a user 'nobody'";
    // getpwnam returns storage that later calls may overwrite, so the ids are copied out.
    const Account user{nobody->pw_uid, nobody->pw_gid};

    testsupport::TempDir top;
    // Execute without read lets the unprivileged user pass through to the folders below, but not
    // list this one or create anything in it.
    fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::path prefix = top.path() / "usr", home = top.path() / "home", out = top.path() / "out";
    Ran installed = run({VELMORA_CMAKE, "--install", kBuild, "--prefix", prefix.string()},
                        {{"PATH=/usr/bin:/bin"}});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    ASSERT_EQ(run({"/bin/chmod", "-R", "a-w", prefix.string()}).exitCode, 0);
    // Taken before any installed program has run, as the reference for the comparison at the end
    // of the test.
    const std::vector<std::string> asInstalled = treeOf(prefix);

    // The copy lies under `top`, where the user can reach it whatever the rights on the build
    // folder are.
    fs::copy(kBuild + "/discs/one_chapter", top.path() / "disc", fs::copy_options::recursive);
    for (const fs::path& mine : {home, out}) {
        fs::create_directory(mine);
        giveTo(mine, user);
    }
    const std::string disc = (top.path() / "disc" / "VIDEO_TS").string();
    const std::string cli = (prefix / "bin" / "velmora-cli").string();
    // No runtime folder: per-run files go to a private folder under TMPDIR.
    Launch asUser{{"HOME=" + home.string(), "TMPDIR=" + home.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"},
                  &user};

    Ran list = run({cli, "list", disc}, asUser);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(has(list.out, "Video[0000]")) << list.out;

    Ran convert = run({cli, "convert", disc, "--output=" + out.string(), "--profile", "mp3 128 KBIT/S"}, asUser);
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_TRUE(has(convert.err, "Finished encoding all files!")) << convert.err;
    std::vector<std::string> made = treeOf(out);
    // Asserted, not just expected, because made[0] is read next and would be out of range for an
    // empty folder.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0].ends_with("_0000.mp3")) << made[0];
    // 128 kbit/s is 16000 bytes per second, so 1000 bytes are about a sixteenth of a second of
    // sound: enough to tell audio from an empty file.
    EXPECT_GT(fs::file_size(out / made[0]), 1000u);
    fs::path runFolder = home / ("velmora-" + std::to_string(user.uid));
    EXPECT_TRUE(fs::is_regular_file(runFolder / "input.avs"));
    struct stat st {};
    ASSERT_EQ(stat(runFolder.c_str(), &st), 0);
    // The mask strips the file type bits. 0700 means that no other user can enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, user.uid);
    // XDG_CONFIG_HOME is not set, so the configuration is expected under .config in HOME.
    EXPECT_TRUE(fs::is_regular_file(home / ".config" / "velmora" / "registry.ini"));

    // The window, offscreen: a SIGTERM closes it as its close button does,
    // which saves the settings.
    fs::path runtime = home / "runtime";
    fs::create_directory(runtime);
    // XDG_RUNTIME_DIR has to belong to the user and be open to that user alone, so both the mode
    // and the owner are set.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    giveTo(runtime, user);
    Launch window = asUser;
    window.env.insert(window.env.end(), {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string()});
    window.pendingTerm = true;
    Ran closed = run({(prefix / "bin" / "velmora").string(), "-Embedding"}, window);
    // 0 rather than 128 + 15 = 143 shows that the program handled the signal and left in an
    // orderly way.
    EXPECT_EQ(closed.exitCode, 0) << closed.err;
    EXPECT_EQ(testsupport::readFile(home / ".config" / "velmora" / "settings.ini"),
              "[Settings]\nProfileIndex=0\nOutputZune=\nPSPNumber=20000\n");

    EXPECT_EQ(treeOf(prefix), asInstalled); // nothing was written beside the programs
}

TEST(Install, VersionAndHelpNeedNoDisplay)
{
    struct Case {
        std::string program, argument, says;
    };
    const Case cases[] = {
        {"velmora", "--version", "velmora 1.0.0\n"},
        {"velmora-cli", "--version", "velmora-cli 1.0.0\n"},
        {"velmora", "--help", "usage: velmora [DVD]"},
        {"velmora-cli", "--help", "usage: velmora-cli COMMAND [OPTIONS]"},
    };
    for (const Case& c : cases) {
        // The environment holds neither a display nor a Qt platform setting, so a program that
        // opened a window system connection first would fail here.
        Ran r = run({kBuild + "/bin/" + c.program, c.argument}, {{"PATH=/usr/bin:/bin"}});
        EXPECT_EQ(r.exitCode, 0) << c.program << " " << c.argument << r.err;
        // rfind with position 0 can match only at the start, making this a prefix test: help may
        // go on after the usage line.
        EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// The package: what it installs where, dependencies read from the binaries,
// a desktop entry a file manager can hand a disc to, and no lintian errors.
TEST(Install, TheDebianPackageHoldsTheProgramsTheirDataAndTheDesktopFiles)
{
    if (run({"/usr/bin/which", "dpkg-deb"}, {{"PATH=/usr/bin:/bin"}}).exitCode != 0)
        GTEST_SKIP() << "dpkg-deb is not installed";
    testsupport::TempDir packages;
    const std::vector<std::string> path{"PATH=/usr/local/bin:/usr/bin:/bin"};
    // -B sends the package to the temporary folder, so the build tree does not collect it.
    Ran packed = run({VELMORA_CPACK, "--config", kBuild + "/CPackConfig.cmake", "-B", packages.path().string()},
                     {path});
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    std::string deb = packages.file("velmora_1.0.0_amd64.deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << packed.out;

    Ran contents = run({"/usr/bin/dpkg-deb", "--contents", deb}, {path});
    ASSERT_EQ(contents.exitCode, 0) << contents.err;
    // The line break added to each name makes it match at the end of a line only. Without it,
    // velmora-cli alone would satisfy the search for ./usr/bin/velmora.
    for (const char* file :
         {"./usr/bin/velmora", "./usr/bin/velmora-cli", "./usr/share/velmora/profiles.xml",
          "./usr/share/velmora/tips.txt", "./usr/share/velmora/help.html",
          "./usr/share/applications/com.quorin.Velmora.desktop", "./usr/share/metainfo/com.quorin.Velmora.metainfo.xml",
          "./usr/share/icons/hicolor/scalable/apps/velmora.svg", "./usr/share/icons/hicolor/128x128/apps/velmora.png",
          "./usr/share/man/man1/velmora.1.gz", "./usr/share/man/man1/velmora-cli.1.gz",
          "./usr/share/doc/velmora/copyright", "./usr/share/doc/velmora/changelog.gz"})
        EXPECT_TRUE(has(contents.out, std::string(file) + "\n")) << file;
    // Files that the programs write at run time must not be shipped in the package.
    EXPECT_FALSE(has(contents.out, "input.avs"));
    EXPECT_FALSE(has(contents.out, "settings.ini"));

    Ran depends = run({"/usr/bin/dpkg-deb", "--field", deb, "Depends"}, {path});
    // Partial names, because library package names usually carry a version suffix that differs
    // between releases.
    for (const char* library : {"libavcodec", "libdvdread", "libqt6widgets6", "libmount1", "qt6-qpa-plugins"})
        EXPECT_TRUE(has(depends.out, library)) << library << " in " << depends.out;

    fs::path unpacked = packages.path() / "root";
    ASSERT_EQ(run({"/usr/bin/dpkg-deb", "--extract", deb, unpacked.string()}, {path}).exitCode, 0);
    std::string entry = testsupport::readFile(unpacked / "usr/share/applications/com.quorin.Velmora.desktop");
    // The line breaks on both sides force a match of the whole line. %f is replaced by the one
    // file or folder being opened.
    EXPECT_TRUE(has(entry, "\nExec=velmora %f\n")) << entry;
    EXPECT_TRUE(has(entry, "\nMimeType=inode/directory;application/x-iso9660-image;application/x-cd-image;\n"))
        << entry;

    // A plain return keeps the results of the checks above; GTEST_SKIP would report the whole test
    // as skipped.
    if (run({"/usr/bin/which", "lintian"}, {path}).exitCode != 0) {
        std::printf("lintian is not installed: the package was not checked by it\n");
        return;
    }
    Ran lint = run({"/usr/bin/lintian", "--tag-display-limit", "0", deb}, {path});
    // lintian starts error lines with "E: ". The line break put in front lets an error on the very
    // first line match too, while warnings do not fail the test.
    EXPECT_FALSE(has("\n" + lint.out, "\nE: ")) << lint.out;
}
