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
    // Threads that copy files; 0 when not given (or not a number) for the
    // default.
    int jobs = 0;
    // "-help" or "--help", "-version": print and end, loading nothing.
    bool help = false;
    bool version = false;
};

// `words` are the arguments after the program name.
CommandLine parseCommandLine(const QStringList &words);

// What "-help" prints: the options, a line each.
QString usageText();

// The arguments after the program name, from the local 8-bit encoding.
QStringList commandLineWords(int argc, char **argv);
