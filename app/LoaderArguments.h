#pragma once

class QCommandLineParser;

// The loader's command line: --help and --version, answered in German on the
// terminal (the program then ends), and an optional program file to open.
void DescribeLoaderArguments(QCommandLineParser& parser);

// Whether the command line asks for help or the version: answered without a
// display, before the window's application starts.
bool AsksForInformation(int argc, const char* const argv[]);
