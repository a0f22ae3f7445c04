#include <QtTest>

#include <sys/stat.h>

#include "testsupport.h"
#include "trust/trustcase.h"

namespace {

// A payload of one package that places `file` in $(ProgramFiles)/Trust,
// for the product `id` of `company`.
void writePayload(const Sandbox &sandbox, const QString &company, const QString &id)
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a.txt"), "a"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("resources/icon.png"), "icon"));
    QVERIFY(QDir().mkpath(sandbox.systemRootPath() + "/Applications"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"),
                           QString(R"(<installer><product><id>%1</id><name>Trust</name><version>1.0</version>
<company>%2</company></product>
<package id="main" name="Main" default="true"><target create="true">$(ProgramFiles)/Trust</target>
<content root="files"><file>a.txt</file></content></package></installer>)")
                                   .arg(id, company)
                                   .toUtf8()));
}

QString recordFolder(const Sandbox &sandbox, const QString &company = "Korvanel",
                     const QString &id = "com.korvanel.trust")
{
    return sandbox.systemRootPath() + "/Library/Application Support/" + company + "/.installer/" + id;
}

// The permission bits of `path` itself, -1 when it is not there.
int modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// A quiet run of the payload as a caller whose umask is 000 would start it.
ProgramRun installWithOpenUmask(const Sandbox &sandbox)
{
    return runProgram(
            "/bin/sh",
            {"-c", "umask 000; exec \"$0\" \"$@\"", installerExecutable(), "-quiet", "-payload", sandbox.payloadPath()},
            sandbox.environment(), sandbox.workingPath());
}

} // namespace

QVector<TrustCase> recordCases()
{
    QVector<TrustCase> cases;

    // Products without them would share one record folder: one would take
    // over the other's record, and its uninstall remove the other.
    cases.append({"an empty company or id is a load error", [](const Sandbox &sandbox) {
                      for (const auto &identity : {qMakePair(QString(), QString("com.example.a")),
                                                   qMakePair(QString("Korvanel"), QString(" "))}) {
                          writePayload(sandbox, identity.first, identity.second);
                          const ProgramRun run = sandbox.installQuietly();
                          QCOMPARE(run.exitCode, 2);
                          QVERIFY2(run.standardError.contains("The product has no company or no id"),
                                   run.standardError.constData());
                          QVERIFY(!QFileInfo::exists(sandbox.systemRootPath() + "/Applications/Trust"));
                          QVERIFY(!QFileInfo::exists(sandbox.systemRootPath() + "/Library"));
                      }
                  }});

    // With umask 000 the record's folders were 0777 and the record 0666: a
    // user rewrote the record, and the next uninstall, as root, removed a
    // file of that user's choosing. The first write makes the folders, an
    // update writes over the record in place.
    cases.append({"the record and its folders are root's alone whatever the umask", [](const Sandbox &sandbox) {
                      writePayload(sandbox, "Korvanel", "com.korvanel.trust");
                      for (const QString &version : {"1.0", "2.0"}) {
                          QByteArray manifest = readWholeFile(sandbox.payloadPath("installer.xml"));
                          manifest.replace("<version>1.0</version>", "<version>" + version.toUtf8() + "</version>");
                          QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"), manifest));
                          const ProgramRun run = installWithOpenUmask(sandbox);
                          QVERIFY2(run.exitCode == 0, run.standardError.constData());
                          const QString folder = recordFolder(sandbox);
                          QVERIFY(readWholeFile(folder + "/install.xml").contains(version.toUtf8()));
                          for (const QString &path : {folder + "/../..", folder + "/..", folder})
                              QCOMPARE(modeOf(path), 0755);
                          QCOMPARE(modeOf(folder + "/install.xml"), 0644);
                      }
                  }});
    return cases;
}
