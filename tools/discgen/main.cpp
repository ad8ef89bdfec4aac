// velmora-discgen <folder>: writes every disc of discs.h to <folder>/<name>/.
#include "discs.h"
#include "make_disc.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    fs::path root = fs::absolute(argv[1]);
    // Stops at the first disc that fails and leaves those already written in place. The exit
    // status is 2 for wrong usage, 1 for a failed disc and 0 otherwise.
    for (const discs::Disc& disc : discs::catalogue()) {
        std::string error = makeDisc(disc, root);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", disc.name, error.c_str());
            return 1;
        }
    }
    return 0;
}
