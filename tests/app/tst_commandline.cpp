/*
 * Checks how a list of command line words becomes a CommandLine, calling parseCommandLine directly
 * without starting the program. Qt Test runs each _data function first, then the test of the same
 * name once for each row. parse() folds the paths, the language and the switches into one string
 * to compare with the row's text, while jobs() looks at the thread count and at whether a usage
 * error was reported.
 */
#include <QtTest>

#include "app/commandline.h"

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void jobs_data();
    void jobs();
};

// Each row gives the words and the options they must produce, written as
// "payload|data|language|flags" where flags lists the
// switches that are on.
void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("expected");

    // The blank at the end belongs to the expected text: parse() puts one in front of the joined
    // flags even when there are none.
    QTest::newRow("nothing") << QStringList() << "||| ";
    // The flags come out in the order of the list in parse(), not in the order of the words. That
    // list has no entry for -no_lang, so the row only shows that the word does no harm to the
    // others.
    QTest::newRow("every switch") << QStringList{"-debug",     "-no_lang", "-quiet",   "-uninstall",
                                                 "-no_redist", "-agree",   "-generate"}
                                  << "||| debug quiet uninstall no_redist agree generate";
    QTest::newRow("every value") << QStringList{"-payload", "/p",       "-data", "/d.xml",    "-destroot",
                                                "/r",       "-package", "a",     "-language", "de"}
                                 << "/p|/d.xml|de| ";
    // The word after -data is its value whatever it looks like, so the manifest is named "-quiet"
    // and the quiet switch stays off.
    QTest::newRow("value option swallows an option word") << QStringList{"-data", "-quiet"} << "|-quiet|| ";
    QTest::newRow("ignored value options swallow their value too")
            << QStringList{"-destroot", "-quiet", "-package", "-agree"} << "||| ";
    QTest::newRow("value option as the last word is empty") << QStringList{"-quiet", "-payload"} << "||| quiet";
    QTest::newRow("capital letter is not an option") << QStringList{"-Quiet", "-DEBUG", "-data"} << "||| ";
    QTest::newRow("last of a repeated value wins")
            << QStringList{"-data", "/first.xml", "-data", "/second.xml"} << "|/second.xml|| ";
    QTest::newRow("unknown words are ignored") << QStringList{"install", "--quiet", "-q", "-agree"} << "||| agree";
    QTest::newRow("help and version") << QStringList{"--help", "-version"} << "||| help version";
    QTest::newRow("a value may contain blanks") << QStringList{"-payload", "/my payload"} << "/my payload||| ";
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, words);
    QFETCH(QString, expected);

    const CommandLine options = parseCommandLine(words);
    QStringList flags;
    const QList<QPair<bool, QString>> switches{{options.debug, "debug"},         {options.quiet, "quiet"},
                                               {options.uninstall, "uninstall"}, {options.noRedist, "no_redist"},
                                               {options.agree, "agree"},         {options.generate, "generate"},
                                               {options.help, "help"},           {options.version, "version"}};
    for (const auto &flag : switches) {
        if (flag.first)
            flags << flag.second;
    }
    const QString actual = QStringList{options.payloadFolder, options.manifestFile, options.language,
                                       QLatin1Char(' ') + flags.join(' ')}
                                   .join('|');
    QCOMPARE(actual, expected);
}

void tst_CommandLine::jobs_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("usageError");
    // A rejected value leaves 0 as well, so only usageError tells it from an option that was not
    // given.
    QTest::newRow("not given") << QStringList{"-quiet"} << 0 << false;
    QTest::newRow("a number") << QStringList{"-jobs", "4", "-quiet"} << 4 << false;
    QTest::newRow("one, a serial run") << QStringList{"-jobs", "1"} << 1 << false;
    QTest::newRow("the most") << QStringList{"-jobs", "64"} << 64 << false;
    // The range is 1 to 64. A value outside it is refused and not brought down to the nearest
    // limit: 65 gives 0 and an error, not 64.
    QTest::newRow("one more") << QStringList{"-jobs", "65"} << 0 << true;
    QTest::newRow("far too many") << QStringList{"-jobs", "100000"} << 0 << true;
    QTest::newRow("zero") << QStringList{"-jobs", "0"} << 0 << true;
    QTest::newRow("not a number") << QStringList{"-jobs", "many"} << 0 << true;
    QTest::newRow("negative") << QStringList{"-jobs", "-3"} << 0 << true;
    QTest::newRow("blanks around") << QStringList{"-jobs", " 4"} << 0 << true;
    QTest::newRow("without a value") << QStringList{"-jobs"} << 0 << true;
}

// 0 stands for the default, one thread per processor.
void tst_CommandLine::jobs()
{
    QFETCH(QStringList, words);
    QFETCH(int, jobs);
    QFETCH(bool, usageError);
    const CommandLine options = parseCommandLine(words);
    QCOMPARE(options.jobs, jobs);
    // Only the presence of a message is compared, so its wording may change freely.
    QCOMPARE(!options.usageError.isEmpty(), usageError);
}

QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
