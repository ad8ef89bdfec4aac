#include "cli/cli.h"

int main(int argc, char** argv)
{
    return velmoraCliMain(argc, argv);
}
