#include "platform/file_places.h"

#include "platform/program_dir.h"
#include "platform/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProfilesName = "profiles.xml";

std::string withSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

bool isFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// <prefix>/share/velmora/ for an executable in <prefix>/bin/.
std::string sharedDataDir(const std::string& programDir)
{
    fs::path bin = fs::path(programDir).parent_path();
    return withSlash((bin.parent_path() / "share" / "velmora").string());
}

std::string temporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return withSlash(tmp && *tmp == '/' ? tmp : "/tmp");
}

// Where per-run files of the installed layout go; made by runFile().
std::string runFolderFor()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return withSlash(std::string(runtime)) + "velmora/";
    return temporaryFolder() + "velmora-" + std::to_string(geteuid()) + "/";
}

// A folder only this user can change: ours, not a link, no rights for others.
bool isPrivateFolder(std::string dir)
{
    // With its trailing "/" a link would be followed.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool makePrivateFolder(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(dir);
}

// The folder itself when it is (or can be made) private; else a new
// private folder of this process under the temporary folder, since a
// shared name someone else took must not receive our files.
std::string readyRunFolder(const std::string& dir)
{
    if (makePrivateFolder(dir))
        return dir;
    std::string pattern = temporaryFolder() + "velmora-" + std::to_string(geteuid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()))
        return pattern + "/";
    return dir;
}

FilePlaces portableIn(const std::string& dir)
{
    return {FileLayout::Portable, dir, dir, dir};
}

FilePlaces& decided()
{
    static FilePlaces places = portableIn(GetProgramDir());
    return places;
}

std::mutex runFolderMutex;
bool runFolderReady = false;

} // namespace

FilePlaces filePlacesFor(const std::string& programDir)
{
    std::string dir = withSlash(programDir);
    bool ownProfiles = isFile(dir + std::string(kProfilesName));
    if (ownProfiles && access(dir.c_str(), W_OK) == 0)
        return portableIn(dir);
    return {FileLayout::Installed, ownProfiles ? dir : sharedDataDir(dir), configDir(), runFolderFor()};
}

void decideFileLayout()
{
    useFilePlaces(filePlacesFor(GetProgramDir()));
}

void useFilePlaces(const FilePlaces& places)
{
    std::lock_guard guard(runFolderMutex);
    decided() = places;
    runFolderReady = places.layout == FileLayout::Portable;
}

const FilePlaces& filePlaces()
{
    return decided();
}

std::string shippedFile(std::string_view name)
{
    return filePlaces().dataDir + std::string(name);
}

std::string userFile(std::string_view name)
{
    return filePlaces().stateDir + std::string(name);
}

std::string profilesFile()
{
    std::string own = userFile(kProfilesName);
    return isFile(own) ? own : shippedFile(kProfilesName);
}

std::string runFile(std::string_view name)
{
    std::lock_guard guard(runFolderMutex);
    FilePlaces& places = decided();
    if (!runFolderReady && places.layout == FileLayout::Installed) {
        places.runDir = readyRunFolder(places.runDir);
        runFolderReady = true;
    }
    return places.runDir + std::string(name);
}

bool prepareUserFile(const std::string& path)
{
    fs::path file(path);
    if (withSlash(file.parent_path().string()) != filePlaces().stateDir)
        return true;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (!fs::is_directory(file.parent_path(), ec))
        return false;
    std::string shipped = shippedFile(file.filename().string());
    if (fs::exists(file, ec) || shipped == path || !isFile(shipped))
        return true;
    // The shipped file may be read-only; the user's copy is theirs to change.
    if (!fs::copy_file(shipped, file, ec))
        return false;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    return !ec;
}
