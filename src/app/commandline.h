#pragma once

#include <QString>
#include <QStringList>

// The options of the command line. Words are matched exactly; a value
// option takes the next word whatever it looks like; unknown words are
// ignored; the last of repeated value options wins.
struct CommandLine
{
    QString payloadFolder;
    QString manifestFile;
    QString language;
    bool debug = false;
    bool quiet = false;
    bool uninstall = false;
    bool noRedist = false;
    bool agree = false;
    bool generate = false;
    // Installs the installed packages again, as chosen.
    bool repair = false;
    // A run that fails or is cancelled keeps what it did instead of
    // putting the machine back as it was.
    bool keepPartial = false;
    // Threads that copy files, 1 to `maximumJobs`; 0 when not given, for
    // the default.
    int jobs = 0;
    // Set by the privileged copy's starter: the file in which the copy
    // leaves a mark that it really ran (see ensureAdministrator).
    QString relaunchMark;
    // "-help" or "--help", "-version": print and end, loading nothing.
    bool help = false;
    bool version = false;
    // What is wrong with the words, for a usage error; empty when nothing.
    QString usageError;
};

// More threads only wait for each other on the disk; a bound keeps a typo
// from asking the system for thousands.
constexpr int maximumJobs = 64;

// The hidden option that hands the privileged copy its mark file.
extern const char relaunchMarkOption[];

// `words` are the arguments after the program name.
CommandLine parseCommandLine(const QStringList &words);

// What "-help" prints: the options, a line each.
QString usageText();

// The arguments after the program name, from the local 8-bit encoding.
QStringList commandLineWords(int argc, char **argv);
