/*
 * Stores a key path and its subkeys as sections of registry.ini, with each value under the name
 * "@". setSubkeyDefault() changes memory only; close() merges those changes into a newly loaded
 * store and puts it in place of the old file. A key dropped without close() therefore loses what
 * was set.
 */
#include "platform/registry.h"

#include "platform/regular_file.h"

#include <SimpleIni.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <list>

namespace {

constexpr const char* kValueName = "@"; // the default (unnamed) value

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string subkeySection(const std::string& keyPath, const std::string& subkey)
{
    return keyPath + "\\" + subkey;
}

// Only a regular file is read as the store: a FIFO in its place would
// never end. False when there is none or it does not parse.
bool loadStore(CSimpleIniA& ini, const std::string& path)
{
    std::optional<std::string> content = readRegularFile(path);
    return content && ini.LoadData(*content) >= 0;
}

} // namespace

std::string configDir()
{
    std::string dir;
    // A variable set to an empty string counts as unset. With only XDG_CONFIG_HOME=/a the result
    // is "/a/velmora/"; with none of the three set it is ".velmora/", relative to the current
    // directory.
    if (const char* over = std::getenv("VELMORA_CONFIG_DIR"); over && *over)
        dir = over;
    else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        dir = std::string(xdg) + "/velmora";
    else if (const char* home = std::getenv("HOME"); home && *home)
        dir = std::string(home) + "/.config/velmora";
    else
        dir = ".velmora";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string RegistryKey::storePath()
{
    return configDir() + "registry.ini";
}

// Does not load existing subkeys into values_, so subkeyDefault() on the returned key finds only
// what was set through it.
std::optional<RegistryKey> RegistryKey::create(const std::string& keyPath)
{
    std::error_code ec;
    std::filesystem::create_directories(configDir(), ec);
    if (!std::filesystem::is_directory(configDir()))
        return std::nullopt;
    RegistryKey key(keyPath);
    CSimpleIniA ini;
    // An existing store that cannot be read or parsed is refused, because close() would otherwise
    // start from an empty one and replace it.
    if (!loadStore(ini, storePath()) && std::filesystem::exists(storePath(), ec))
        return std::nullopt;
    return key;
}

std::optional<RegistryKey> RegistryKey::open(const std::string& keyPath)
{
    CSimpleIniA ini;
    if (!loadStore(ini, storePath()))
        return std::nullopt;
    RegistryKey key(keyPath);
    // The closing backslash keeps similar keys apart: for the key "A\B", section "A\B\C" gives
    // subkey "c", while "A\BC" does not match.
    std::string prefix = lower(keyPath + "\\");
    std::list<CSimpleIniA::Entry> sections;
    ini.GetAllSections(sections);
    bool found = false;
    for (const auto& s : sections) {
        std::string name = lower(s.pItem);
        if (name == lower(keyPath))
            found = true;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        found = true;
        if (const char* v = ini.GetValue(s.pItem, kValueName, nullptr))
            key.values_[name.substr(prefix.size())] = v;
    }
    if (!found)
        return std::nullopt;
    return key;
}

void RegistryKey::setSubkeyDefault(const std::string& subkey, const std::string& value)
{
    // values_ uses the lower-case name for lookups; pending_ keeps the caller's spelling, which
    // close() uses in the section name.
    values_[lower(subkey)] = value;
    pending_[subkey] = value;
}

std::optional<std::string> RegistryKey::subkeyDefault(const std::string& subkey) const
{
    auto it = values_.find(lower(subkey));
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

bool RegistryKey::close()
{
    if (pending_.empty())
        return true;
    CSimpleIniA ini;
    ini.SetSpaces(false);
    // Reading the store again keeps other keys and whatever was saved since this key was created
    // or opened.
    loadStore(ini, storePath());
    ini.SetValue(keyPath_.c_str(), nullptr, nullptr); // the key itself exists even without values
    for (const auto& [subkey, value] : pending_)
        ini.SetValue(subkeySection(keyPath_, subkey).c_str(), kValueName, value.c_str());
    pending_.clear();
    // Write beside and rename, so a reader never sees half a store.
    std::string tmp = storePath() + ".tmp";
    std::string text;
    if (ini.Save(text, false) < 0 || !writeRegularFile(tmp, text))
        return false;
    std::error_code ec;
    std::filesystem::rename(tmp, storePath(), ec);
    return !ec;
}
