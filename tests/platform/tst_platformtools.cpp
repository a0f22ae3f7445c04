/*
 * Runs the alias maker and the application finder as real programs against small file trees and
 * checks the links, output and log they leave. Each test row gets a fresh temporary folder and log
 * capture from init(), which also points HOME and INSTALLER_SYSTEM_ROOT into that folder. A test
 * then builds its tree, goes through the wrapper functions, FileHandler or mkalias itself, and
 * compares the outcome.
 */
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "files/filehandler.h"
#include "filetree.h"
#include "logcapture.h"
#include "platform/platformtools.h"
#include "testsupport.h"

// This test runs from a bundle of its own whose Resources hold the real
// mkalias and find.py.

static QString infoPlist(const QString &version)
{
    // The result is a buildTree() entry, with the path before the first equals sign and the
    // content after it, so callers put a bundle name such as Tool.app/ in front.
    return QStringLiteral("Contents/Info.plist=<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\"><dict>"
                          "<key>CFBundleIdentifier</key><string>com.example.tool</string>"
                          "<key>CFBundleShortVersionString</key><string>%1</string>"
                          "</dict></plist>\n")
            .arg(version);
}

// Reads a link's own target text.
static QString linkTarget(const QString &path)
{
    // The folder's listing shows a link as name->target, so alias->/x/t gives /x/t. With the arrow
    // in the prefix, alias.before-install cannot match when alias is asked for, and a path that is
    // no link gives an empty string.
    const QStringList description = describeTree(QFileInfo(path).absolutePath());
    const QString prefix = QFileInfo(path).fileName() + QLatin1String("->");
    for (const QString &entry : description) {
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    }
    return QString();
}

class tst_PlatformTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findApplications_data();
    void findApplications();

    void createAlias_data();
    void createAlias();
    void createAliasFailure_data();
    void createAliasFailure();
    void fileHandlerMakesAliases();
    void aliasOfRelativeSource();
    void aliasUsage();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QString mkaliasPath() const
    {
        // Leads from the bundle's Contents/MacOS to Contents/Resources, and needs the application
        // object to exist.
        return QCoreApplication::applicationDirPath() + QLatin1String("/../Resources/mkalias");
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LogCapture> m_log;
};

void tst_PlatformTools::initTestCase()
{
    // A failure here stops the whole run, so a missing or non-executable mkalias is named once
    // instead of failing row by row.
    QVERIFY2(QFileInfo(mkaliasPath()).isExecutable(), qPrintable(mkaliasPath()));
}

void tst_PlatformTools::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_log = std::make_unique<LogCapture>();
    // The finder reads both from its environment, which it inherits.
    qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
    qputenv("INSTALLER_SYSTEM_ROOT", QFile::encodeName(path(QStringLiteral("root"))));
}

void tst_PlatformTools::cleanup()
{
    m_log.reset();
    // Deletes the temporary folder with all the row created in it; cleanup() runs after a failed
    // row too.
    m_dir.reset();
}

// Expected lines hold name, path and version, with {root} and {home} standing for folders known
// only once init() has run. The last entry is empty because the output ends with a line break; no
// output at all gives one empty entry.
void tst_PlatformTools::findApplications_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("system and home folders")
            << QStringList{"Tool"}
            << QStringList{"Tool,{root}/Applications/Tool.app,2.5", "Tool,{home}/Applications/Tool.app,1.0", ""};
    QTest::newRow("dotted name") << QStringList{"My.Tool"}
                                 << QStringList{"My.Tool,{root}/Applications/My.Tool.app,3.1b", ""};
    QTest::newRow("name with a blank stays one name")
            << QStringList{"Big App"} << QStringList{"Big App,{root}/Applications/Big App.app,4.0", ""};
    QTest::newRow("name with quotes stays one name")
            << QStringList{"Say \"Hi\""} << QStringList{"Say \"Hi\",{root}/Applications/Say \"Hi\".app,5", ""};
    // Missing gives no line, while Bare without an Info.plist and Broken with a cut-off one are
    // still listed, with nothing after the comma.
    QTest::newRow("names in order, missing and unversioned")
            << QStringList{"Missing", "Bare", "Broken", "My.Tool"}
            << QStringList{"Bare,{root}/Applications/Bare.app,", "Broken,{root}/Applications/Broken.app,",
                           "My.Tool,{root}/Applications/My.Tool.app,3.1b", ""};
    QTest::newRow("a plain file is no bundle") << QStringList{"Plain"} << QStringList{""};
    // Followed as a path, this name would lead back to the existing Tool.app, so the empty result
    // shows that it is not.
    QTest::newRow("no search outside the folders") << QStringList{"../Applications/Tool"} << QStringList{""};
    QTest::newRow("nothing asked") << QStringList{} << QStringList{""};
}

void tst_PlatformTools::findApplications()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, lines);

    const QString applications = path(QStringLiteral("root/Applications/"));
    QVERIFY(buildTree(applications,
                      {"Tool.app/" + infoPlist("2.5"), "My.Tool.app/" + infoPlist("3.1b"),
                       "Big App.app/" + infoPlist("4.0"), "Say \"Hi\".app/" + infoPlist("5"), "Bare.app/Contents/",
                       "Broken.app/Contents/Info.plist=<plist", "Plain.app=not a bundle"}));
    QVERIFY(buildTree(path(QStringLiteral("home/Applications/")), {"Tool.app/" + infoPlist("1.0")}));

    QStringList expected;
    for (const QString &line : lines)
        expected.append(QString(line)
                                .replace(QLatin1String("{root}"), path(QStringLiteral("root")))
                                .replace(QLatin1String("{home}"), path(QStringLiteral("home"))));
    QCOMPARE(runFindScript(names), expected);
    QVERIFY(m_log->lines().isEmpty());
}

void tst_PlatformTools::createAlias_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("entry");

    QTest::newRow("file") << "target.txt"
                          << "alias"
                          << "target.txt=t";
    QTest::newRow("folder") << "folder"
                            << "alias"
                            << "folder/inner.txt=i";
    // Blanks, and the quotes in the next row, must reach mkalias unchanged inside two whole
    // arguments.
    QTest::newRow("blanks stay one argument") << "with blanks/target.txt"
                                              << "my alias"
                                              << "with blanks/target.txt=t";
    QTest::newRow("quotes stay one argument") << "it's \"quoted\"/target.txt"
                                              << "\"alias\" it's"
                                              << "it's \"quoted\"/target.txt=t";
}

// The slot hides the free function of the same name, so the call needs the leading :: to reach it.
void tst_PlatformTools::createAlias()
{
    QFETCH(QString, source);
    QFETCH(QString, alias);
    QFETCH(QString, entry);

    QVERIFY(buildTree(m_dir->path(), {entry}));
    ::createAlias(path(source), path(alias));

    QCOMPARE(linkTarget(path(alias)), path(source));
    QCOMPARE(m_log->lines(), QStringList());
}

void tst_PlatformTools::createAliasFailure_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reason");

    QTest::newRow("alias already there") << "target.txt"
                                         << "cannot create";
    // The alias path is taken in this row too, so "cannot find" shows that the source is checked
    // before the alias.
    QTest::newRow("missing source") << "missing"
                                    << "cannot find";
}

// On failure createAlias() still returns normally, and the log tells what happened: the exit code
// first, then the standard error text. The file already at the alias path must be left as it was.
void tst_PlatformTools::createAliasFailure()
{
    QFETCH(QString, source);
    QFETCH(QString, reason);

    QVERIFY(buildTree(m_dir->path(), {"target.txt=t", "alias=already here"}));
    ::createAlias(path(source), path(QStringLiteral("alias")));

    QCOMPARE(readWholeFile(path(QStringLiteral("alias"))), QByteArray("already here"));
    QCOMPARE(m_log->lines().size(), 2);
    QCOMPARE(m_log->lines().at(0), QStringLiteral("EXIT CODE 1"));
    QVERIFY2(m_log->lines().at(1).startsWith("STDERR: mkalias: " + reason), qPrintable(m_log->lines().at(1)));
}

void tst_PlatformTools::fileHandlerMakesAliases()
{
    QVERIFY(buildTree(m_dir->path(), {"target.txt=t", "alias=old file"}));
    // mkalias refuses a taken name, as createAliasFailure() shows, so the old file has to be out
    // of the way before it runs. The log names the link first and the move second, with no output
    // from mkalias.
    FileHandler handler;
    handler.createLink(path(QStringLiteral("target.txt")), path(QStringLiteral("alias")), FileHandler::Alias);

    // The file in the way is not the product's: it is kept beside.
    QCOMPARE(linkTarget(path(QStringLiteral("alias"))), path(QStringLiteral("target.txt")));
    QCOMPARE(readWholeFile(path(QStringLiteral("alias.before-install"))), QByteArray("old file"));
    QCOMPARE(m_log->lines(),
             (QStringList{
                     QStringLiteral("FH_CREATE_LINK: %1 (alias) -> %2")
                             .arg(path(QStringLiteral("alias")), path(QStringLiteral("target.txt"))),
                     QStringLiteral("FH_MOVE_ASIDE: %1 -> alias.before-install").arg(path(QStringLiteral("alias")))}));
}

void tst_PlatformTools::aliasOfRelativeSource()
{
    // An alias keeps working wherever it is opened from: it names the
    // source's absolute path.
    QVERIFY(buildTree(m_dir->path(), {"sub/target.txt=t", "links/"}));
    QProcess process;
    // Both arguments are resolved from sub. Stored as written, ./target.txt would be looked up
    // from links, where there is no such file.
    process.setWorkingDirectory(path(QStringLiteral("sub")));
    process.start(mkaliasPath(), {QStringLiteral("./target.txt"), QStringLiteral("../links/alias")});
    // Also false when the program could not start or ran past the default 30 seconds.
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(linkTarget(path(QStringLiteral("links/alias"))), path(QStringLiteral("sub/target.txt")));
    QCOMPARE(readWholeFile(path(QStringLiteral("links/alias"))), QByteArray("t"));
}

// Runs mkalias directly, since createAlias() takes both a source and an alias and cannot leave one
// out.
void tst_PlatformTools::aliasUsage()
{
    QProcess process;
    process.start(mkaliasPath(), {QStringLiteral("only-one")});
    QVERIFY(process.waitForFinished());
    QVERIFY(process.exitCode() != 0);
    QVERIFY(process.readAllStandardError().startsWith("usage: mkalias SOURCE ALIAS"));
}

// QProcess and applicationDirPath() need an application object, but no window system.
QTEST_GUILESS_MAIN(tst_PlatformTools)
#include "tst_platformtools.moc"
