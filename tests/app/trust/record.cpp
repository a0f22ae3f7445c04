#include <QtTest>

#include "testsupport.h"
#include "trust/trustcase.h"

namespace {

// A payload of one package that places `file` in $(ProgramFiles)/Trust,
// for the product `id` of `company`.
void writePayload(const Sandbox &sandbox, const QString &company, const QString &id)
{
    QVERIFY(writeWholeFile(sandbox.payloadPath("files/a.txt"), "a"));
    QVERIFY(writeWholeFile(sandbox.payloadPath("installer.xml"),
                           QString(R"(<installer><product><id>%1</id><name>Trust</name><version>1.0</version>
<company>%2</company></product>
<package id="main" name="Main" default="true"><target>$(ProgramFiles)/Trust</target>
<content root="files"><file>a.txt</file></content></package></installer>)")
                                   .arg(id, company)
                                   .toUtf8()));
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
    return cases;
}
