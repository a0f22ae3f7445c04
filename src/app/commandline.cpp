#include "commandline.h"

CommandLine parseCommandLine(const QStringList &words)
{
    CommandLine options;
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
        else if (word == QLatin1String("-destroot"))
            options.destRoot = valueAfter(i);
        else if (word == QLatin1String("-package"))
            options.packages.append(valueAfter(i));
        else if (word == QLatin1String("-language"))
            options.language = valueAfter(i);
        else if (word == QLatin1String("-debug"))
            options.debug = true;
        else if (word == QLatin1String("-no_lang"))
            options.noLanguage = true;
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
    }
    return options;
}

QStringList commandLineWords(int argc, char **argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));
    return words;
}
