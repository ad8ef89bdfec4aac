#include "make_disc.h"

#include "author.h"
#include "ps_writer.h"
#include "subpictures.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string cellPath(const std::string& workDir, size_t set, size_t title, size_t chapter, size_t cell)
{
    return workDir + "/s" + std::to_string(set) + "_t" + std::to_string(title) + "_c" + std::to_string(chapter) +
           "_" + std::to_string(cell) + ".mpg";
}

// One cell's program stream with every subtitle stream of its title set.
std::string writeCell(const discs::TitleSet& set, int frames, int firstFrame, const std::string& path,
                      const std::string& workDir)
{
    std::string current = path + ".part0";
    std::string error = writeProgramStream(current, set, frames, firstFrame);
    for (size_t s = 0; s < set.subtitles.size() && error.empty(); ++s) {
        std::string next = path + ".part" + std::to_string(s + 1);
        error = addSubtitleStream(set, static_cast<int>(s), current, next, workDir);
        fs::remove(current);
        current = next;
    }
    if (error.empty())
        fs::rename(current, path);
    return error;
}

std::string writeCells(const discs::Disc& disc, const std::string& workDir)
{
    for (size_t s = 0; s < disc.titleSets.size(); ++s) {
        const discs::TitleSet& set = disc.titleSets[s];
        for (size_t t = 0; t < set.titles.size(); ++t) {
            if (set.joined) {
                // The title's one stream, named as its first cell.
                std::string error = writeCell(set, discs::titleFrames(set.titles[t]), 0, cellPath(workDir, s, t, 0, 0),
                                              workDir);
                if (!error.empty())
                    return error;
                continue;
            }
            int firstFrame = 0;
            const auto& chapters = set.titles[t].chapters;
            for (size_t c = 0; c < chapters.size(); ++c) {
                for (size_t cell = 0; cell < chapters[c].size(); ++cell) {
                    std::string error = writeCell(set, chapters[c][cell], firstFrame,
                                                  cellPath(workDir, s, t, c, cell), workDir);
                    if (!error.empty())
                        return error;
                    firstFrame += chapters[c][cell];
                }
            }
        }
    }
    return {};
}

} // namespace

std::string makeDisc(const discs::Disc& disc, const fs::path& root)
{
    fs::path outDir = root / disc.name;
    fs::path workDir = root / (std::string(disc.name) + ".work");
    fs::remove_all(outDir);
    fs::remove_all(workDir);
    fs::create_directories(workDir);
    std::string work = workDir.string();
    std::string error = writeCells(disc, work);
    if (error.empty())
        error = authorDisc(
            disc, [&](size_t s, size_t t, size_t c, size_t cell) { return cellPath(work, s, t, c, cell); },
            outDir.string(), work);
    if (error.empty())
        fs::remove_all(workDir);
    return error;
}
