/*
 * Turns the registry's text values into a DvdDescription, or into nothing plus one reason. The
 * reason string doubles as the error state: it is cleared first, the first failure fills it, and
 * from then on the remaining reads leave their fields alone.
 */
#include "formats/dvd/dvd_description.h"

#include "formats/dvd/dvd_input.h"
#include "platform/registry.h"

#include <charconv>
#include <cmath>

namespace {

// The end check refuses trailing text: "1.5" read as an int stops at the point and fails. Empty
// text or a leading space fails too.
template <typename Number>
bool parseWhole(const std::string& text, Number& value)
{
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

class Values {
public:
    Values(const RegistryKey& key, std::string& reason) : key_(key), reason_(reason) {}

    template <typename Number>
    void read(const char* name, Number& value)
    {
        std::optional<std::string> text = key_.subkeyDefault(name);
        if (!ok())
            return;
        // from_chars accepts "inf" and "nan" for a double, so finiteness is checked separately.
        if (!text)
            reason_ = std::string("no ") + name;
        else if (!parseWhole(*text, value) || !std::isfinite(static_cast<double>(value)))
            reason_ = std::string(name) + " is not a number: \"" + *text + "\"";
    }
    bool ok() const { return reason_.empty(); }

private:
    const RegistryKey& key_;
    std::string& reason_;
};

} // namespace

std::optional<DvdDescription> readDvdDescription(std::string& reason)
{
    reason.clear();
    std::optional<RegistryKey> key = RegistryKey::open(kDvdParamKey);
    if (!key) {
        reason = "no DVD description";
        return std::nullopt;
    }
    DvdDescription d;
    d.path = key->subkeyDefault("path").value_or("");
    if (d.path.empty())
        reason = "no DVD path";
    Values values(*key, reason);
    values.read("ifo", d.titleSet);
    values.read("pgc", d.pgc);
    values.read("subtitle", d.subtitle);
    values.read("audio", d.audio);
    values.read("start", d.start);
    values.read("end", d.end);
    values.read("framerate", d.frameRate);
    values.read("audioripflag", d.audioRip);
    // Testing ok() first keeps an earlier reason from being overwritten. A negative start or an
    // empty range, such as 5 to 5, is refused here too.
    if (values.ok() && !(d.start >= 0 && d.end > d.start))
        reason = "the range ends before it starts";
    if (!values.ok())
        return std::nullopt;
    return d;
}
