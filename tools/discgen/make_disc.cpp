/*
 * Builds one disc in three stages: encode the cells into a work folder, author them into VIDEO_TS
 * and, for a scrambled disc, garble the title VOBs in place. The stages pass files to each other,
 * and cellPath() is the shared naming rule by which the authoring stage finds what writeCells()
 * wrote. Errors travel as text, where empty means success, and the first one ends the work.
 */
#include "make_disc.h"

#include "author.h"
#include "ps_writer.h"
#include "subpictures.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The second cell of the first chapter, with set and title 0, becomes s0_t0_c0_1.mpg.
std::string cellPath(const std::string& workDir, size_t set, size_t title, size_t chapter, size_t cell)
{
    return workDir + "/s" + std::to_string(set) + "_t" + std::to_string(title) + "_c" + std::to_string(chapter) +
           "_" + std::to_string(cell) + ".mpg";
}

// One cell's program stream with every subtitle stream of its title set.
std::string writeCell(const discs::TitleSet& set, int frames, int firstFrame, const std::string& path,
                      const std::string& workDir)
{
    // Each subtitle pass reads one part file and writes the next, so two subtitle streams go
    // through .part0, .part1 and .part2. Only the last is renamed to the cell's own path, and only
    // without an error.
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
            // For chapters of 39, 65 and 46 frames this writes a single file of 150 frames.
            if (set.joined) {
                // The title's one stream, named as its first cell.
                std::string error = writeCell(set, discs::titleFrames(set.titles[t]), 0, cellPath(workDir, s, t, 0, 0),
                                              workDir);
                if (!error.empty())
                    return error;
                continue;
            }
            // Counts on across chapters and cells of the title, so the moving square does not
            // start again at a cell. Chapters of 60, 90 and 45 frames start at 0, 60 and 150.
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

// Sets the PES scrambling bits of every video and audio pack and garbles
// its payload; NAV packs stay clear, as CSS leaves them.
void scramblePack(std::vector<char>& pack)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(pack[i]); };
    // The pack header takes 14 bytes plus the stuffing counted in the low three bits of its last
    // byte.
    size_t pes = 14 + (byte(13) & 7);
    if (byte(pes) != 0 || byte(pes + 1) != 0 || byte(pes + 2) != 1)
        return;
    unsigned id = byte(pes + 3);
    // Passes private stream 1 (0xBD), MPEG audio (0xC0 to 0xDF) and video (0xE0 to 0xEF). A pack
    // that opens with a system header (0xBB) is left as it is.
    if (id != 0xBD && (id < 0xC0 || id > 0xEF))
        return;
    pack[pes + 6] = static_cast<char>(byte(pes + 6) | 0x10);
    // Starts 8 bytes into the payload, so a substream id at its front stays readable. With no
    // stuffing and 5 header bytes that is 14 + 9 + 5 + 8 = 36.
    for (size_t i = pes + 9 + byte(pes + 8) + 8; i < pack.size(); ++i)
        pack[i] = static_cast<char>(byte(i) ^ (0x5A + i));
}

std::string scrambleTitleVobs(const fs::path& videoTs)
{
    for (const auto& entry : fs::directory_iterator(videoTs)) {
        std::string name = entry.path().filename().string();
        // Keeps names such as VTS_01_1.VOB and skips the menu VOB, VTS_01_0.VOB. The length test
        // must come before substr(), which throws when its start lies past the end of the name.
        if (name.rfind("VTS_", 0) != 0 || name.size() < 12 || name.substr(6, 6) == "_0.VOB" ||
            entry.path().extension() != ".VOB")
            continue;
        std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> pack(2048);
        for (std::streamoff at = 0; file.read(pack.data(), 2048); at += 2048) {
            scramblePack(pack);
            // Reading moved the file position on by a pack, so go back to overwrite it. A file
            // stream also needs a seek between writing and the next read.
            file.seekp(at);
            file.write(pack.data(), 2048);
            file.seekg(at + 2048);
        }
        // Running out of data sets eof; a file that did not open or a failed write ends the loop
        // without it.
        if (!file.eof())
            return "cannot scramble " + entry.path().string();
    }
    return {};
}

} // namespace

std::string makeDisc(const discs::Disc& disc, const fs::path& root)
{
    fs::path outDir = root / disc.name;
    fs::path workDir = root / (std::string(disc.name) + ".work");
    // Leftovers of an earlier run, including the work folder a failed one keeps, must not mix with
    // the new files.
    fs::remove_all(outDir);
    fs::remove_all(workDir);
    fs::create_directories(workDir);
    std::string work = workDir.string();
    std::string error = writeCells(disc, work);
    if (error.empty())
        error = authorDisc(
            disc, [&](size_t s, size_t t, size_t c, size_t cell) { return cellPath(work, s, t, c, cell); },
            outDir.string(), work);
    if (error.empty() && disc.scrambled)
        error = scrambleTitleVobs(outDir / "VIDEO_TS");
    if (error.empty())
        fs::remove_all(workDir);
    return error;
}
