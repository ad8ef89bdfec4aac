/*
 * Writes a disc's dvdauthor script as XML into the work folder and runs dvdauthor on it.
 * authorDisc writes the menu part and hands the title sets in order to writeTitleSet, which puts
 * the stream attributes before the titles. A joined set has one file per title, cut by time in
 * writeJoinedCells; otherwise each cell has its own file.
 */
#include "author.h"

#include "process.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// One stream cut into cells by time; a cell ends where the next starts.
void writeJoinedCells(std::ostream& xml, const discs::TitleSet& set, const std::vector<std::vector<int>>& chapters,
                      const std::string& file)
{
    xml << "    <vob file=\"" << file << "\">\n";
    int frames = 0;
    // Summed up first, so the loop below can tell the last cell, which gets no end.
    int total = 0;
    for (const auto& chapter : chapters)
        total += discs::chapterFrames(chapter);
    char time[32];
    for (const auto& chapter : chapters) {
        for (size_t cell = 0; cell < chapter.size(); ++cell) {
            // Times come from the running frame count, so rounding doesn't add up. At 25 frames a
            // second, chapters {50, 25} and {25} start cells at 0.0000, 2.0000 and 3.0000.
            std::snprintf(time, sizeof time, "%.4f", discs::seconds(set.standard, frames));
            xml << "     <cell start=\"" << time << "\"";
            frames += chapter[cell];
            // The last cell runs to the stream's end.
            std::snprintf(time, sizeof time, "%.4f", discs::seconds(set.standard, frames));
            if (frames < total)
                xml << " end=\"" << time << "\"";
            xml << (cell == 0 ? " chapter=\"1\"" : "") << "/>\n";
        }
    }
    xml << "    </vob>\n";
}

void writeTitleSet(std::ostream& xml, const discs::TitleSet& set, size_t setIndex, const CellFileName& cellFile)
{
    bool pal = set.standard == discs::Standard::Pal;
    xml << " <titleset>\n  <titles>\n";
    xml << "   <video format=\"" << (pal ? "pal" : "ntsc") << "\" aspect=\"" << (set.wide ? "16:9" : "4:3")
        << "\" resolution=\"720x" << discs::height(set.standard) << "\"";
    if (set.wide)
        xml << " widescreen=\"nopanscan\"";
    xml << "/>\n";
    for (const discs::AudioTrack& a : set.audio)
        xml << "   <audio lang=\"" << a.language << "\"/>\n";
    for (size_t n = 0; n < set.subtitles.size(); ++n) {
        xml << "   <subpicture lang=\"" << set.subtitles[n] << "\"";
        // Wide streams are matched by position and may be fewer than the languages; those beyond
        // them get a plain entry.
        if (n < set.wideSubtitles.size())
            xml << ">\n    <stream mode=\"widescreen\" id=\"" << set.wideSubtitles[n] << "\"/>\n   </subpicture>\n";
        else
            xml << "/>\n";
    }
    for (size_t t = 0; t < set.titles.size(); ++t) {
        xml << "   <pgc>\n";
        const auto& chapters = set.titles[t].chapters;
        if (set.joined) {
            // A joined title has one file, asked for as chapter 0, cell 0.
            writeJoinedCells(xml, set, chapters, cellFile(setIndex, t, 0, 0));
            xml << "   </pgc>\n";
            continue;
        }
        for (size_t c = 0; c < chapters.size(); ++c)
            for (size_t cell = 0; cell < chapters[c].size(); ++cell)
                xml << "    <vob file=\"" << cellFile(setIndex, t, c, cell) << "\"><cell"
                    << (cell == 0 ? " chapter=\"1\"" : "") << "/></vob>\n";
        xml << "   </pgc>\n";
    }
    xml << "  </titles>\n </titleset>\n";
}

} // namespace

std::string authorDisc(const discs::Disc& disc, const CellFileName& cellFile, const std::string& outDir,
                       const std::string& workDir)
{
    std::string script = workDir + "/dvdauthor.xml";
    std::ofstream xml(script, std::ios::trunc);
    // The menus take the first set's standard, so the disc needs at least one title set.
    bool pal = disc.titleSets.front().standard == discs::Standard::Pal;
    xml << "<dvdauthor dest=\"" << outDir << "\">\n <vmgm>\n  <menus>\n   <video format=\""
        << (pal ? "pal" : "ntsc") << "\"/>\n  </menus>\n </vmgm>\n";
    for (size_t s = 0; s < disc.titleSets.size(); ++s)
        writeTitleSet(xml, disc.titleSets[s], s, cellFile);
    xml << "</dvdauthor>\n";
    // Closing flushes, so a late write error shows in the test below and dvdauthor finds the whole
    // script.
    xml.close();
    if (!xml)
        return "cannot write " + script;
    return runProgram({"dvdauthor", "-x", script}, "", "", workDir + "/dvdauthor.log");
}
