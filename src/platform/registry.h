// The per-user key store that stands in for the registry's current-user
// hive: a key path ("Software\\Quorin Software\\DVDPARAM") with subkeys, each
// holding one default string value. Kept in one INI-style file,
// "registry.ini", in the user's configuration folder (configDir()); the
// environment variable VELMORA_CONFIG_DIR moves that folder (tests use it).
// Key paths and subkey names match without regard to letter case.
#pragma once

#include <map>
#include <optional>
#include <string>

// The user's configuration folder for the program, ending in "/":
// $VELMORA_CONFIG_DIR, else $XDG_CONFIG_HOME/velmora, else ~/.config/velmora.
std::string configDir();

class RegistryKey {
public:
    // Opens the key for writing, creating the store's folder when missing.
    // Empty when the store cannot be created or read.
    static std::optional<RegistryKey> create(const std::string& keyPath);
    // Opens an existing key for reading; empty when the store or key is absent.
    static std::optional<RegistryKey> open(const std::string& keyPath);

    // Sets the default value of `subkey`, creating the subkey when missing.
    void setSubkeyDefault(const std::string& subkey, const std::string& value);
    std::optional<std::string> subkeyDefault(const std::string& subkey) const;

    // Writes what was set back to the store. False when that failed.
    bool close();

private:
    explicit RegistryKey(std::string keyPath) : keyPath_(std::move(keyPath)) {}
    static std::string storePath();

    std::string keyPath_;
    std::map<std::string, std::string> values_; // subkey -> value, lower-case subkey
    std::map<std::string, std::string> pending_;
};
