/*
 * Reads and writes single INI values without keeping anything between calls: each call loads the
 * file again. Both read functions go through readValue(), while a write loads the file, changes
 * one key in memory and saves the whole text back.
 */
#include "platform/private_profile.h"

#include "platform/regular_file.h"
#include "platform/text.h"

#include <SimpleIni.h>

#include <optional>
#include <string>

namespace {

// Only a regular file is read: a FIFO in its place would never end.
bool loadIni(CSimpleIniA& ini, const char* file)
{
    std::optional<std::string> content = readRegularFile(file);
    return content && ini.LoadData(*content) >= 0;
}

std::optional<std::string> readValue(const char* section, const char* key, const char* file)
{
    CSimpleIniA ini;
    if (!loadIni(ini, file))
        return std::nullopt;
    const char* value = ini.GetValue(section, key, nullptr);
    // A key that is present with an empty value gives an empty string here, so the caller's
    // default is not used for it.
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file)
{
    std::optional<std::string> value = readValue(section, key, file);
    return value ? leadingInt(*value) : defaultValue;
}

unsigned GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, unsigned size, const char* file)
{
    if (!buffer || size == 0)
        return 0;
    std::optional<std::string> value = readValue(section, key, file);
    copyText(buffer, size, value ? std::string_view(*value) : std::string_view(defaultValue ? defaultValue : ""));
    // Measured in the buffer because copyText() may have cut the value: "abcdef" with size 4
    // leaves "abc" and returns 3.
    return static_cast<unsigned>(std::char_traits<char>::length(buffer));
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file)
{
    CSimpleIniA ini;
    ini.SetSpaces(false); // "key=value", as the program has always written it
    loadIni(ini, file);   // a missing file starts empty
    // SimpleIni reports an updated or inserted value with a positive code, so only a negative one
    // is a failure.
    if (ini.SetValue(section, key, value ? value : "") < 0)
        return false;
    std::string text;
    return ini.Save(text, false) >= 0 && writeRegularFile(file, text);
}
