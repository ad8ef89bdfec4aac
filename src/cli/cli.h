// velmora-cli: the conversion job without a display. It reads the desktop
// program's settings.ini and profiles (and writes neither), opens a disc,
// and lists its title rows, lists the profiles, or converts the chosen rows
// with the same session and job driver as the desktop program.
//
//   velmora-cli list [--json] DVD
//   velmora-cli profiles [--json]
//   velmora-cli convert DVD [--output DIR] [--profile NAME|INDEX]
//               [--title TS:PGC]... [--chapter TS:PGC:K]... [--longest]
//               [--audio N] [--subtitle N] [--threads N] [--no-overwrite]
//               [--progress text|json] [--verbose]
//   velmora-cli --help | --version; every command takes --help
//
// Options are read by getopt_long: "--opt value" and "--opt=value" alike.
// Messages go to standard error, listings and --progress=json to standard
// output. Exit codes: 0 finished, 1 stopped (Ctrl+C, SIGTERM), 3 failed
// (also a job that could not start), 2 usage errors, a disc that does not
// open, or no profiles.
#pragma once

int velmoraCliMain(int argc, char** argv);
