// The option parser, shared by the configuration file, the command line
// and the option statements of a song.
#pragma once

namespace tarvo {

class Diagnostics;
struct Settings;

// Examines words[1] to words[count-1] (words[0] is never looked at). May
// upper-case option letters in place. Reports warnings 2, 3 and 4, never
// an error. While the diagnostics' passNumber is 0, words that are not options are file
// names; "--" then ends the options.
void parseOptions(Settings& settings, Diagnostics& diagnostics, int count, char* words[]);

// Prints the usage text (the caller ends the process with exit code 10).
void printUsage(Diagnostics& diagnostics);

}  // namespace tarvo
