// velmora-cli: the conversion job without a display. It reads settings.ini
// and profiles.xml from the program folder (and writes neither), opens a
// disc, and either lists its title rows or converts the chosen rows with
// the same job driver as the desktop program.
//
//   velmora-cli list [--json] DVD
//   velmora-cli convert DVD [--output DIR] [--profile NAME|INDEX]
//               [--title TS:PGC]... [--chapter TS:PGC:K]... [--audio N] [--subtitle N] [--verbose]
//
// Exit codes: 0 finished, 1 stopped (Ctrl+C, SIGTERM), 3 failed (also a
// job that could not start), 2 usage errors or a disc that does not open.
#pragma once

int velmoraCliMain(int argc, char** argv);
