/*
 * Runs the installer program on input built to break it and checks the exit code, the error text
 * and what is left on disk. hostileCases() builds a table in which each entry joins a manifest, a
 * step that prepares the sandbox and a check for afterwards. hostileInput() makes a new Sandbox,
 * writes the payload and its manifest, lets the case prepare the rest and name further arguments,
 * runs the program, and hands the run and its log to the check. recordPath() and productXml() must
 * agree on the company and the id, or prepared records lie where the program does not look.
 */
#include <QtTest>

#include <functional>

#include <sys/stat.h>

#include "filetree.h"
#include "testsupport.h"

namespace {

const QString productId = QStringLiteral("com.korvanel.hostile");

// What a case's check gets to look at after the run.
struct HostileRun
{
    // Both refer to locals of hostileInput(), so they hold only while the check runs and a check
    // must not keep them.
    const Sandbox &sandbox;
    const ProgramRun &run;
    QString log;

    QString installed(const QString &relative = QString()) const
    {
        // Without an argument this is the product folder with a slash at its end, so a further
        // path can be added straight after it.
        return sandbox.systemRootPath() + "/Applications/Hostile/" + relative;
    }
    QString standardError() const { return QString::fromUtf8(run.standardError); }
};

// One row of the table: the packages of a manifest, a step that prepares
// the sandbox and returns the program's arguments after "-quiet -payload
// <payload>", and what must hold once the program has ended. In the
// manifest, "@PAYLOAD@" stands for the payload folder.
struct HostileCase
{
    const char *name;
    QString manifest;
    std::function<QStringList(const Sandbox &)> setUp;
    std::function<void(const HostileRun &)> check;
    // What the program ends with: 1 for a failure it logged, 2 for input
    // it could not read.
    int exitStatus = 0;
};

QString recordPath(const Sandbox &sandbox)
{
    return sandbox.systemRootPath() + "/Library/Application Support/Korvanel/.installer/" + productId + "/install.xml";
}

QString productXml()
{
    // Serves the manifest and the prepared records alike, so that a record belongs to the same
    // product as the one being installed.
    return "<product><id>" + productId
            + "</id><name>Hostile</name><version>1.0</version>"
              "<company>Korvanel</company></product>\n";
}

QString nestedPackages(int depth)
{
    // Opens the packages one inside the other, puts a single event into the innermost and closes
    // them again. With a depth of 2, p0 holds p1 and p1 holds the event. Loops do the work, so the
    // depth costs the test itself no stack.
    QString xml;
    for (int level = 0; level < depth; ++level)
        xml += QString("<package id=\"p%1\" default=\"true\">").arg(level);
    xml += "<events><createFolder>$(ProgramFiles)/Hostile</createFolder></events>";
    for (int level = 0; level < depth; ++level)
        xml += "</package>";
    return xml;
}

// A package that is selected, with `body` inside.
QString package(const QString &body)
{
    return "<package id=\"hostile\" name=\"Hostile\" default=\"true\">\n"
           "<target>$(ProgramFiles)/Hostile</target>\n"
            + body + "\n</package>\n";
}

QStringList noArguments(const Sandbox &)
{
    return {};
}

bool isEmptyFolder(const QString &path)
{
    // A missing folder would count as empty too, so existence is asked first. Hidden and System
    // bring in dot files and, on Unix, broken links, which would otherwise be passed over.
    return QDir(path).exists()
            && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

const QVector<HostileCase> &hostileCases()
{
    // Built on the first call and kept until the program ends, so an index handed out by
    // hostileInput_data() names the same case in hostileInput().
    static const QVector<HostileCase> cases = [] {
        QVector<HostileCase> all;

        all.append({"packages nested 17,000 deep", nestedPackages(17000), noArguments,
                    [](const HostileRun &r) {
                        // The manifest is refused while it is read, hence status 2 and a message
                        // on standard error, not in the log.
                        QVERIFY2(r.standardError().contains("Packages are nested more than 256 levels deep."),
                                 qPrintable(r.standardError()));
                        QVERIFY(!QFileInfo::exists(r.installed()));
                    },
                    2});

        const QString makesAFolder = package("<events><createFolder>$(ProgramFiles)/Hostile</createFolder></events>");
        // Here the manifest is sound and only the record is too deep. The check on the folder
        // shows that the program does not carry on as if there were no record.
        all.append({"record nested 17,000 deep", makesAFolder,
                    [](const Sandbox &sandbox) {
                        const QString record = "<installer>" + productXml() + nestedPackages(17000) + "</installer>";
                        // QVERIFY returns without a value, so it cannot stand in a function that
                        // returns a list. qFail marks the row as failed and goes on;
                        // hostileInput() looks for that mark before it starts the program.
                        if (!writeWholeFile(recordPath(sandbox), record.toUtf8()))
                            QTest::qFail("record not written", __FILE__, __LINE__);
                        return QStringList();
                    },
                    [](const HostileRun &r) {
                        QVERIFY2(r.standardError().contains("The record of the installed product cannot be read"),
                                 qPrintable(r.standardError()));
                        QVERIFY(r.standardError().contains("Packages are nested more than 256 levels deep."));
                        QVERIFY(!QFileInfo::exists(r.installed()));
                    },
                    2});

        // V0 = $(V1)$(V1), V1 = $(V2)$(V2), ... 26 levels: 64 million
        // characters from a kilobyte.
        QString doubling;
        // V26 is one x, V25 two and V24 four, so V0 would come to 2^26 = 67,108,864 characters.
        // The last pass defines V25 by V26, which is added after the loop.
        for (int level = 0; level < 26; ++level)
            doubling += QString("<variable id=\"V%1\">$(V%2)$(V%2)</variable>\n").arg(level).arg(level + 1);
        doubling += "<variable id=\"V26\">x</variable>\n";
        all.append({"variables doubling each other",
                    doubling + package("<events><createFolder>$(ProgramFiles)/Hostile/$(V0)</createFolder></events>"),
                    noArguments,
                    [](const HostileRun &r) {
                        QVERIFY2(r.log.contains("ERROR: Expanding the variables in \"$(ProgramFiles)/Hostile/$(V0)\" "
                                                "would add more than 1 MiB of text.\n"),
                                 qPrintable(r.log.left(2000)));
                        QVERIFY(!QFileInfo::exists(r.installed()));
                        // The message quotes the path as it was written. A log this small shows
                        // that the grown text did not reach it either.
                        QVERIFY(r.log.size() < 100000);
                    },
                    1});

        // Five million bytes of output: the first and the last MiB reach
        // the log, with the count of those left out.
        all.append({"a child that prints megabytes",
                    package("<events><run><install><command>/bin/sh</command>"
                            "<args>-c \"head -c 5000000 /dev/zero | tr '\\0' x; echo END\"</args>"
                            "</install></run></events>"),
                    noArguments, [](const HostileRun &r) {
                        // The child prints 5,000,000 times x, then END and a line feed: 5,000,004
                        // bytes. With 1,048,576 kept at each end, 2,902,852 are left out, and the
                        // last part is 1,048,572 times x followed by the four bytes of END.
                        const int kept = 1024 * 1024;
                        const QString expected = "STDOUT: " + QString(kept, 'x') + "\nSTDOUT: [... "
                                + QString::number(5000004 - 2 * kept)
                                + " bytes left out ...]\nSTDOUT: " + QString(kept - 4, 'x') + "END\n";
                        QVERIFY2(r.log.contains(expected), qPrintable(r.log.right(200)));
                        QVERIFY(r.log.size() < 2 * kept + 10000);
                    }});

        // The arguments must be split before the variable is expanded, which gives two: the whole
        // value of Q, and plain. Expanding first would give "a" "--injected" plain, which is three
        // arguments, one of them an option that the manifest's args never had.
        all.append({"a quote inside a variable's value",
                    "<variable id=\"Q\">a\" \"--injected</variable>\n"
                            + package("<events><run><install><command>@PAYLOAD@/args.sh</command>"
                                      "<args>\"$(Q)\" plain</args></install></run></events>"),
                    [](const Sandbox &sandbox) {
                        // printf repeats its format for each argument, so args.txt gets one
                        // bracketed line for each and shows where it begins and ends. The script
                        // is itself the command, so it needs the right to be executed.
                        const QString script = sandbox.payloadPath("args.sh");
                        if (!writeWholeFile(script, "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > \"$HOME/args.txt\"\n")
                            || !QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                            QTest::qFail("script not written", __FILE__, __LINE__);
                        return QStringList();
                    },
                    [](const HostileRun &r) {
                        QCOMPARE(readWholeFile(r.sandbox.homePath() + "/args.txt"),
                                 QByteArray("[a\" \"--injected]\n[plain]\n"));
                    }});

        all.append({"a framework's links in the payload", package("<content><folder>F.framework</folder></content>"),
                    [](const Sandbox &sandbox) {
                        // The outer Headers link goes through the Current link, so both must
                        // arrive as working links for all the paths in the check to lead to f.h.
                        if (!buildTree(sandbox.payloadPath(),
                                       {"F.framework/Versions/A/Headers/f.h=h", "F.framework/Versions/Current->A",
                                        "F.framework/Headers->Versions/Current/Headers"}))
                            QTest::qFail("payload not built", __FILE__, __LINE__);
                        return QStringList();
                    },
                    [](const HostileRun &r) {
                        // The file is reached through both links, directly, and through Current
                        // alone.
                        for (const char *header :
                             {"Headers/f.h", "Versions/A/Headers/f.h", "Versions/Current/Headers/f.h"}) {
                            QVERIFY2(readWholeFile(r.installed("F.framework/") + header) == "h", header);
                        }
                    }});

        all.append({"a misspelt variable in a target",
                    package("<events><createFolder>$(ProgramFile)/Tool</createFolder>"
                            "<copyFile><source>data.txt</source><dest>$(ProgramFile)/Tool/data.txt</dest></copyFile>"
                            "</events>"),
                    [](const Sandbox &sandbox) {
                        if (!writeWholeFile(sandbox.payloadPath("data.txt"), "data"))
                            QTest::qFail("payload not written", __FILE__, __LINE__);
                        return QStringList();
                    },
                    [](const HostileRun &r) {
                        QVERIFY2(r.log.contains("ERROR: The path \"$(ProgramFile)/Tool\" uses the variable "
                                                "$(ProgramFile), which has no value.\n"),
                                 qPrintable(r.log));
                        // The first failure stops the run, which is put back.
                        QVERIFY(!r.log.contains("$(ProgramFile)/Tool/data.txt"));
                        QVERIFY(r.log.contains("\nROLLBACK: done\n"));
                        // With the variable left as it stands the path would be relative and land
                        // in the working folder, so nothing may have appeared there.
                        QVERIFY(isEmptyFolder(r.sandbox.workingPath()));
                    },
                    1});

        all.append({"a copy without a source",
                    package("<events><copyFile><source></source><dest>$(ProgramFiles)/Hostile/all</dest></copyFile>"
                            "</events>"),
                    [](const Sandbox &sandbox) {
                        // An empty source joined to the payload folder would name that whole
                        // folder. This file gives such a copy something to bring along.
                        if (!writeWholeFile(sandbox.payloadPath("secret.txt"), "secret"))
                            QTest::qFail("payload not written", __FILE__, __LINE__);
                        return QStringList();
                    },
                    [](const HostileRun &r) {
                        QVERIFY2(r.log.contains("ERROR: The source path is empty.\n"), qPrintable(r.log));
                        QVERIFY(!QFileInfo::exists(r.installed("all")));
                    },
                    1});

        // A record whose folder path is relative: the uninstaller must not
        // remove the folder of that name where it happens to run.
        all.append({"a relative path in the record at uninstall", QString(),
                    [](const Sandbox &sandbox) {
                        // The record says that the package is installed and owns a folder named
                        // just "Tool", with no root in front of it.
                        const QString record = "<installer>" + productXml()
                                + "<package id=\"tool\" name=\"Tool\" version=\"1.0\" installed=\"true\">"
                                  "<events><createFolder>Tool</createFolder></events></package></installer>";
                        // The folder must be there before the run, or the check could not tell a
                        // folder that was spared from one that never existed.
                        if (!writeWholeFile(recordPath(sandbox), record.toUtf8())
                            || !QDir(sandbox.workingPath()).mkpath("Tool"))
                            QTest::qFail("record not written", __FILE__, __LINE__);
                        return QStringList{"-uninstall", "-data", recordPath(sandbox)};
                    },
                    [](const HostileRun &r) {
                        QVERIFY2(r.log.contains("ERROR: The path \"Tool\" is not absolute.\n"), qPrintable(r.log));
                        QVERIFY(QFileInfo(r.sandbox.workingPath() + "/Tool").isDir());
                    },
                    1});

        all.append({"a FIFO as the manifest", makesAFolder,
                    [](const Sandbox &sandbox) {
                        const QString fifo = sandbox.filePath("manifest.fifo");
                        // Opening a FIFO for reading normally waits for a writer, and none comes
                        // here, so a careless open would hang until the time limit. The payload
                        // still holds a manifest that makes the product's folder; that the folder
                        // is missing afterwards shows that the program did not fall back on it.
                        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
                            QTest::qFail("no FIFO made", __FILE__, __LINE__);
                        return QStringList{"-data", fifo};
                    },
                    [](const HostileRun &r) {
                        QVERIFY2(r.standardError().contains("Could not open"), qPrintable(r.standardError()));
                        QVERIFY(!QFileInfo::exists(r.installed()));
                    },
                    2});
        // A file outside the product, and a link to it planted where a
        // template goes: the template replaces the link, the file stays.
        all.append({"a template through a link planted at its destination",
                    package("<events><createFolder>$(ProgramFiles)/Hostile</createFolder>"
                            "<copyFile expand=\"true\"><source>readme.txt</source>"
                            "<dest>$(ProgramFiles)/Hostile/readme.txt</dest></copyFile></events>"),
                    [](const Sandbox &sandbox) {
                        // The link leads to an absolute path in the sandbox, so a write that
                        // followed it would replace "precious" with the text of the template.
                        if (!writeWholeFile(sandbox.payloadPath("readme.txt"), "Readme of $(ProductName)")
                            || !buildTree(sandbox.filePath(QString()), {"victim.txt=precious"})
                            || !buildTree(sandbox.systemRootPath(),
                                          {"Applications/Hostile/readme.txt->" + sandbox.filePath("victim.txt")}))
                            QTest::qFail("sandbox not prepared", __FILE__, __LINE__);
                        return QStringList();
                    },
                    [](const HostileRun &r) {
                        QCOMPARE(readWholeFile(r.sandbox.filePath("victim.txt")), QByteArray("precious"));
                        // An untouched victim is not enough: the destination must also be a plain
                        // file, with the variable replaced by the product's name.
                        QVERIFY(!QFileInfo(r.installed("readme.txt")).isSymLink());
                        QCOMPARE(readWholeFile(r.installed("readme.txt")), QByteArray("Readme of Hostile"));
                    }});

        // The product's folder is a link, planted before the install, to a
        // folder holding a program of the same name: nothing is copied into
        // it and nothing is run from it.
        all.append(
                {"a link planted where the product's folder goes",
                 package("<events><copyFile><source>tool.sh</source><dest>$(ProgramFiles)/Hostile/tool.sh</dest></"
                         "copyFile>"
                         "<run><install><command>$(ProgramFiles)/Hostile/tool.sh</command></install></run></events>"),
                 [](const Sandbox &sandbox) {
                     // The two scripts can be told apart: the payload's does nothing, while the
                     // one in elsewhere leaves the file "ran" in the home folder. That one is made
                     // executable, so a missing permission cannot be the reason why it did not
                     // run.
                     if (!writeWholeFile(sandbox.payloadPath("tool.sh"), "#!/bin/sh\n")
                         || !writeWholeFile(sandbox.filePath("elsewhere/tool.sh"), "#!/bin/sh\ntouch \"$HOME/ran\"\n")
                         || !QFile::setPermissions(sandbox.filePath("elsewhere/tool.sh"),
                                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                         || !buildTree(sandbox.systemRootPath(),
                                       {"Applications/Hostile->" + sandbox.filePath("elsewhere")}))
                         QTest::qFail("sandbox not prepared", __FILE__, __LINE__);
                     return QStringList();
                 },
                 [](const HostileRun &r) {
                     QVERIFY2(r.log.contains("ERROR: Refused to pass through the symbolic link "
                                             + r.sandbox.systemRootPath() + "/Applications/Hostile\n"),
                              qPrintable(r.log));
                     // A file moved aside or left half written in the linked folder would show up
                     // as a second entry.
                     QCOMPARE(QDir(r.sandbox.filePath("elsewhere")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                              QStringList("tool.sh"));
                     QVERIFY(!QFileInfo::exists(r.sandbox.homePath() + "/ran"));
                 },
                 1});

        // After the install a folder of the product is swapped for a link
        // to a folder that holds files of the same names: uninstall fails
        // there and removes none of them.
        all.append(
                {"a product folder swapped for a link before uninstall",
                 package("<target create=\"true\">$(ProgramFiles)/Hostile</target>"
                         "<content><folder>docs</folder></content>"),
                 [](const Sandbox &sandbox) {
                     // The order matters. The real install comes first, so that the record names
                     // docs/readme.txt; then docs is removed and a link to a folder with its own
                     // readme.txt takes its place. The chain stops at the first step that fails.
                     if (!buildTree(sandbox.payloadPath(), {"docs/readme.txt=r"})
                         || sandbox.installQuietly().exitCode != 0
                         || !QDir(sandbox.systemRootPath() + "/Applications/Hostile/docs").removeRecursively()
                         || !buildTree(sandbox.filePath(QString()), {"elsewhere/readme.txt=precious"})
                         || !QFile::link(sandbox.filePath("elsewhere"),
                                         sandbox.systemRootPath() + "/Applications/Hostile/docs"))
                         QTest::qFail("sandbox not prepared", __FILE__, __LINE__);
                     return QStringList{"-uninstall", "-data", recordPath(sandbox)};
                 },
                 [](const HostileRun &r) {
                     QCOMPARE(readWholeFile(r.sandbox.filePath("elsewhere/readme.txt")), QByteArray("precious"));
                     QVERIFY2(r.log.contains("ERROR: Refused to pass through the symbolic link " + r.installed("docs")),
                              qPrintable(r.log));
                 },
                 1});

        // The record's folder is named after the company and the id.
        all.append({"a company that leads out of the application data",
                    "<product><company>../../../Outside</company></product>\n"
                            + package("<events><createFolder>$(ProgramFiles)/Hostile</createFolder></events>"),
                    noArguments,
                    [](const HostileRun &r) {
                        // The case adds a second product element after the usual one, and the
                        // message quotes the company from it.
                        QVERIFY2(r.standardError().contains(
                                         "The product's company or id \"../../../Outside\" cannot name a folder"),
                                 qPrintable(r.standardError()));
                        QVERIFY(!QFileInfo::exists(r.installed()));
                        // From Library/Application Support, three steps up lead out of the system
                        // root, so the folder is looked for inside the root and in the sandbox
                        // around it.
                        QVERIFY(!QFileInfo::exists(r.sandbox.systemRootPath() + "/Outside"));
                        QVERIFY(!QFileInfo::exists(r.sandbox.filePath("Outside")));
                    },
                    2});

        // The company's folder in the application data is a link to a folder
        // of the user's, with a record that names a file elsewhere: it is
        // not read, and nothing it names is removed.
        all.append({"a record reached through a planted link",
                    package("<events><createFolder>$(ProgramFiles)/Hostile</createFolder></events>"),
                    [](const Sandbox &sandbox) {
                        // The manifest has no package "gone", so an update that believed this
                        // record would have a reason to remove the file it names.
                        const QString record = "<installer>" + productXml()
                                + "<package id=\"gone\" name=\"Gone\" version=\"1.0\" installed=\"true\"><events>"
                                  "<copyFile><source>x</source><dest>"
                                + sandbox.filePath("victim.txt") + "</dest></copyFile></events></package></installer>";
                        // The link takes the place of the company's folder. Its parent is made
                        // first, because QFile::link does not create missing folders.
                        if (!writeWholeFile(sandbox.filePath("victim.txt"), "precious")
                            || !writeWholeFile(sandbox.filePath("evil/.installer/" + productId + "/install.xml"),
                                               record.toUtf8())
                            || !QDir().mkpath(sandbox.systemRootPath() + "/Library/Application Support")
                            || !QFile::link(sandbox.filePath("evil"),
                                            sandbox.systemRootPath() + "/Library/Application Support/Korvanel"))
                            QTest::qFail("sandbox not prepared", __FILE__, __LINE__);
                        return QStringList();
                    },
                    [](const HostileRun &r) {
                        QCOMPARE(readWholeFile(r.sandbox.filePath("victim.txt")), QByteArray("precious"));
                        QVERIFY2(r.standardError().contains("The record of the installed product cannot be read"),
                                 qPrintable(r.standardError()));
                        // The message must name the link itself and not merely say that the record
                        // is unreadable, or a badly written record could pass this test as well.
                        QVERIFY(r.standardError().contains("Refused to pass through the symbolic link "
                                                           + r.sandbox.systemRootPath()
                                                           + "/Library/Application Support/Korvanel"));
                        QVERIFY(!QFileInfo::exists(r.installed()));
                    },
                    2});

        // Standard folders named as the product's own: install makes them
        // where missing, uninstall leaves them.
        all.append(
                {"standard folders named by the manifest",
                 "<package id=\"hostile\" name=\"Hostile\" default=\"true\">"
                 "<target create=\"true\">$(ProgramFiles)</target>"
                 "<events><createFolder>$(DesktopFolder)</createFolder>"
                 "<createFolder>$(UserAppData)</createFolder><createFolder>$(HOME)</createFolder></events></package>\n",
                 [](const Sandbox &sandbox) {
                     // The install comes first, so that the record lists the standard folders as
                     // the product's own before the uninstaller works from it.
                     if (sandbox.installQuietly().exitCode != 0)
                         QTest::qFail("not installed", __FILE__, __LINE__);
                     return QStringList{"-uninstall", "-data", recordPath(sandbox)};
                 },
                 [](const HostileRun &r) {
                     // The case keeps the default exit status of 0, so leaving these folders must
                     // not count as a failure either.
                     for (const QString &folder :
                          {r.sandbox.systemRootPath() + "/Applications", r.sandbox.homePath() + "/Desktop",
                           r.sandbox.homePath() + "/Library/Application Support", r.sandbox.homePath()})
                         QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
                 }});

        // What the user keeps where the product places a file, a link or a
        // folder: moved aside, or left as it is, never destroyed.
        all.append(
                {"the user's files where the product places its own",
                 package("<events><createFolder>$(ProgramFiles)/Hostile</createFolder>"
                         "<copyFile><source>readme.txt</source><dest>$(ProgramFiles)/Hostile/readme.txt</dest></"
                         "copyFile>"
                         "<createLink type=\"symlink\"><source>$(ProgramFiles)/Hostile/readme.txt</source>"
                         "<dest>$(ProgramFiles)/Hostile/shortcut</dest></createLink>"
                         "<createFolder>$(DesktopFolder)</createFolder></events>"),
                 [](const Sandbox &sandbox) {
                     // What is there differs in kind from what the product places: a folder with a
                     // file in it where readme.txt goes, a file where the link goes, and a link to
                     // a folder where the Desktop folder goes.
                     if (!writeWholeFile(sandbox.payloadPath("readme.txt"), "r")
                         || !buildTree(sandbox.systemRootPath(),
                                       {"Applications/Hostile/readme.txt/mine.txt=mine",
                                        "Applications/Hostile/shortcut=my notes"})
                         || !buildTree(sandbox.filePath(QString()), {"desk/note.txt=n"})
                         || !QFile::link(sandbox.filePath("desk"), sandbox.homePath() + "/Desktop"))
                         QTest::qFail("sandbox not prepared", __FILE__, __LINE__);
                     return QStringList();
                 },
                 [](const HostileRun &r) {
                     // The first two are moved aside under the suffix .before-install with their
                     // content unchanged. Desktop already leads to a folder, so it stays the link
                     // it was, and the note behind it stays too.
                     QCOMPARE(readWholeFile(r.installed("readme.txt.before-install/mine.txt")), QByteArray("mine"));
                     QVERIFY2(readWholeFile(r.installed("shortcut.before-install")) == "my notes", qPrintable(r.log));
                     QCOMPARE(readWholeFile(r.installed("readme.txt")), QByteArray("r"));
                     QCOMPARE(QFileInfo(r.installed("shortcut")).symLinkTarget(), r.installed("readme.txt"));
                     QCOMPARE(QFileInfo(r.sandbox.homePath() + "/Desktop").symLinkTarget(), r.sandbox.filePath("desk"));
                     QCOMPARE(readWholeFile(r.sandbox.homePath() + "/Desktop/note.txt"), QByteArray("n"));
                 }});
        return all;
    }();
    return cases;
}

} // namespace

// The whole program, run quietly from its bundle, given manifests, records
// and payloads made to crash it, hang it, exhaust its memory or lead it to
// act where it should not. Each must end with a clear error or a sound
// result.
class tst_HostileInput : public QObject
{
    Q_OBJECT

private slots:
    void hostileInput_data();
    void hostileInput();
};

void tst_HostileInput::hostileInput_data()
{
    // The row carries only the index; the test looks up the case with its functions in the table.
    QTest::addColumn<int>("index");
    for (int index = 0; index < hostileCases().size(); ++index)
        QTest::newRow(hostileCases().at(index).name) << index;
}

void tst_HostileInput::hostileInput()
{
    QFETCH(int, index);
    const HostileCase &hostile = hostileCases().at(index);

    // A new sandbox for each row keeps the files and links of one case away from the next.
    Sandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorString()));
    QVERIFY(writeWholeFile(sandbox.payloadPath("resources/icon.png"), "icon"));
    const QString manifest = "<installer>\n" + productXml() + hostile.manifest + "</installer>\n";
    // replace() changes the string it is called on, so it works on a copy of the constant
    // manifest. The payload's path is known only once the sandbox exists, which is why the table
    // holds a placeholder.
    QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"),
                           QString(manifest).replace("@PAYLOAD@", sandbox.payloadPath()).toUtf8()));
    // Two cases run a real install in this step, so the payload and the manifest must be complete
    // before it.
    const QStringList arguments = hostile.setUp(sandbox);
    if (QTest::currentTestFailed())
        return;

    const ProgramRun run = sandbox.installQuietly(arguments);
    // This comes before the exit code, which says nothing about a program that did not end by
    // itself.
    QVERIFY2(run.finished, "the program did not end within a minute");
    QVERIFY2(run.exitCode == hostile.exitStatus, run.standardError.right(2000).constData());
    // A QVERIFY that fails in the check returns only from the check, so code added after this call
    // would still run.
    hostile.check({sandbox, run, sandbox.log()});
}

// Provides a QCoreApplication but no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(tst_HostileInput)
#include "tst_hostileinput.moc"
