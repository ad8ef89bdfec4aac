/*
 * Settles the file layout before velmoraCliMain runs, and returns its result as the exit code.
 */
#include "cli/cli.h"
#include "platform/file_places.h"

int main(int argc, char** argv)
{
    decideFileLayout();
    return velmoraCliMain(argc, argv);
}
