#include "disc/dvd_read_report.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

std::mutex reportsMutex;
std::map<std::string, DvdReadReport> reports;

std::string clockText(double seconds)
{
    long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    return text;
}

} // namespace

void beginDvdReadReport(const std::string& key)
{
    std::lock_guard guard(reportsMutex);
    reports[key] = DvdReadReport{};
}

void updateDvdReadReport(const std::string& key, const std::function<void(DvdReadReport&)>& change)
{
    std::lock_guard guard(reportsMutex);
    auto it = reports.find(key);
    if (it != reports.end())
        change(it->second);
}

DvdReadReport takeDvdReadReport(const std::string& key)
{
    std::lock_guard guard(reportsMutex);
    auto it = reports.find(key);
    if (it == reports.end())
        return {};
    DvdReadReport report = std::move(it->second);
    reports.erase(it);
    return report;
}

std::string skippedSectorsText(const DvdReadReport& report)
{
    std::string text;
    for (const SkippedSectors& s : report.skipped)
        text += (text.empty() ? "" : "; ") + std::to_string(s.count) + (s.count == 1 ? " unreadable sector" : " unreadable sectors") +
                " skipped near " + clockText(s.at) + " (from " + s.place + ")";
    return text;
}

double damagedSeconds(const DvdReadReport& report)
{
    double total = 0;
    for (const DamagedStretch& d : report.damaged)
        total += d.seconds;
    return total;
}
