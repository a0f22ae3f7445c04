/*
 * Turns the program's arguments into a `CommandLine` and holds the help text. Main calls
 * `commandLineWords` first and passes the list to `parseCommandLine`, which walks it once from
 * left to right. Nothing here prints or ends the program: a bad value is left in `usageError`, and
 * main acts on that after it has answered "-help" and "-version".
 */
#include "commandline.h"

#include <QCoreApplication>

const char relaunchMarkOption[] = "-relaunch-mark";

// 1 to maximumJobs, written in plain digits; 0 for anything else.
static int jobCount(const QString &value)
{
    // Two digits are enough for `maximumJobs`, and the length bound means the number below cannot
    // overflow. "100" is refused here, and so is "008".
    if (value.isEmpty() || value.size() > 2)
        return 0;
    // `toInt` alone would also take a sign or surrounding spaces, such as "+8" or " 8".
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    // "08" gives 8 and "64" gives 64; "65" is over the bound and gives 0, as "0" and "00" do.
    const int count = value.toInt();
    return count <= maximumJobs ? count : 0;
}

CommandLine parseCommandLine(const QStringList &words)
{
    CommandLine options;
    // Moves the caller's loop index, so the value is not read again as an option: "-payload
    // -quiet" makes "-quiet" the folder and leaves `quiet` false. After the last word there is no
    // value, and the result is a null string.
    const auto valueAfter = [&words](int &index) {
        ++index;
        return index < words.size() ? words.at(index) : QString();
    };

    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == QLatin1String("-payload"))
            options.payloadFolder = valueAfter(i);
        else if (word == QLatin1String("-data"))
            options.manifestFile = valueAfter(i);
        // Accepted for the scripts that pass them, and ignored: the value
        // is taken all the same. "-no_lang" is ignored as any unknown word.
        else if (word == QLatin1String("-destroot") || word == QLatin1String("-package"))
            valueAfter(i);
        else if (word == QLatin1String("-language"))
            options.language = valueAfter(i);
        else if (word == QLatin1String("-debug"))
            options.debug = true;
        else if (word == QLatin1String("-quiet"))
            options.quiet = true;
        else if (word == QLatin1String("-uninstall"))
            options.uninstall = true;
        else if (word == QLatin1String("-no_redist"))
            options.noRedist = true;
        else if (word == QLatin1String("-agree"))
            options.agree = true;
        else if (word == QLatin1String("-generate"))
            options.generate = true;
        else if (word == QLatin1String("-repair"))
            options.repair = true;
        else if (word == QLatin1String("-keep_partial"))
            options.keepPartial = true;
        else if (word == QLatin1String("-jobs")) {
            // Kept as written, since the message quotes it; a "-jobs" at the end of the line
            // quotes an empty value.
            const QString value = valueAfter(i);
            options.jobs = jobCount(value);
            // Zero in `jobs` otherwise means that the option was not given, so the error text is
            // what tells a refused value from the default. The value is filled in last, so that a
            // "%1" typed in it is not replaced.
            if (options.jobs == 0) {
                options.usageError = QCoreApplication::translate("Installer",
                                                                 "-jobs takes a number from 1 to %1, not "
                                                                 "\"%2\".")
                                             .arg(maximumJobs)
                                             .arg(value);
            }
        } else if (word == QLatin1String(relaunchMarkOption))
            options.relaunchMark = valueAfter(i);
        else if (word == QLatin1String("-help") || word == QLatin1String("--help"))
            options.help = true;
        else if (word == QLatin1String("-version"))
            options.version = true;
    }
    return options;
}

// The thread limits and exit statuses are plain text here: keep them in step with `maximumJobs`
// and `ExitStatus`.
QString usageText()
{
    return QStringLiteral(
            "Usage: Installer [options]\n"
            "  -payload FOLDER   the payload folder (default: beside Installer.app, \"payload\")\n"
            "  -data FILE        the manifest to load, or with -uninstall the record\n"
            "  -quiet            install without a window\n"
            "  -uninstall        remove the installed product\n"
            "  -repair           install the installed packages again\n"
            "  -keep_partial     after a failure or a cancel, keep what the run did (default: put everything back)\n"
            "  -jobs N           copy and remove with N threads, 1 to 64 (default: one per processor, at most 8)\n"
            "  -language CODE    show the texts in that language, such as de (default: the system's)\n"
            "  -debug            dry run: only log what would change\n"
            "  -agree            start the wizard without the licence page\n"
            "  -no_redist        leave out redistributable packages\n"
            "  -generate         write the loaded product back to the manifest path plus .out\n"
            "  -help, --help     print this and end\n"
            "  -version          print the version and end\n"
            "Exit status: 0 done, 1 a failure was logged, 2 the manifest or record could not be read,\n"
            "3 cancelled, 4 administrator rights refused, 5 another run of the product in progress.\n");
}

// Reads `argv` directly because main needs the options before an application object exists.
QStringList commandLineWords(int argc, char **argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    return words;
}
