#include <QtTest>

#include <memory>

#include "testsupport.h"

// Run and link events through the whole program in a staging system root:
// a quiet install, an update to a raised version and an uninstall from the
// record. The payload's tool appends its argument to a journal, so the
// journal shows which commands ran, and in which order.
class tst_QuietEvents : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void installUpdateUninstall();

private:
    QString payloadPath(const QString &relative = QString()) const { return m_sandbox->payloadPath(relative); }
    QString installedPath(const QString &relative) const
    {
        return m_sandbox->systemRootPath() + "/Applications/Links/" + relative;
    }
    QString recordPath(const QString &relative) const
    {
        return m_sandbox->systemRootPath() + "/Library/Application Support/Korvanel/.installer/com.korvanel.links/"
                + relative;
    }
    QString aliasPath() const { return m_sandbox->homePath() + "/Desktop/Links Tools"; }
    void writePayload(const QString &version);
    ProgramRun install();
    ProgramRun uninstall();
    QStringList journal() const;
    QString log() const { return m_sandbox->log(); }

    std::unique_ptr<Sandbox> m_sandbox;
};

void tst_QuietEvents::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY2(m_sandbox->isValid(), qPrintable(m_sandbox->errorString()));
    QVERIFY(QDir(m_sandbox->homePath()).mkpath("Desktop"));
}

void tst_QuietEvents::writePayload(const QString &version)
{
    QVERIFY(writeWholeFile(payloadPath("tool/bin/tool.sh"),
                           "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$HOME/journal.txt\"\n"));
    QVERIFY(QFile::setPermissions(payloadPath("tool/bin/tool.sh"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeWholeFile(payloadPath("resources/icon.png"), "icon"));
    const QString manifest = QString(R"x(<?xml version="1.0"?>
<installer>
  <product><id>com.korvanel.links</id><name>Links</name><version>%1</version><company>Korvanel</company></product>
  <package id="tool" name="Tool" version="%1" default="true">
    <target create="true">$(ProgramFiles)/Links</target>
    <root>tool</root>
    <content><folder>bin</folder></content>
    <events>
      <run>
        <install status="Registering $(ProductName)"><command>$(ProgramFiles)/Links/bin/tool.sh</command><args>install-%1</args></install>
        <remove><command>$(ProgramFiles)/Links/bin/tool.sh</command><args>remove-%1</args></remove>
      </run>
      <createLink type="symlink"><source>$(ProgramFiles)/Links/bin/tool.sh</source><dest>$(ProgramFiles)/Links/tool</dest></createLink>
      <deleteLink>$(ProgramFiles)/Links/never-made</deleteLink>
    </events>
    <link><source>$(ProgramFiles)/Links/bin</source><dest>$(DesktopFolder)/Links Tools</dest></link>
    <run><install><command>$(ProgramFiles)/Links/bin/tool.sh</command><args>last-%1</args></install></run>
  </package>
</installer>
)x")
                                     .arg(version);
    QVERIFY(writeWholeFile(payloadPath("installer.xml"), manifest.toUtf8()));
}

ProgramRun tst_QuietEvents::install()
{
    return m_sandbox->installQuietly();
}

ProgramRun tst_QuietEvents::uninstall()
{
    return runProgram(recordPath("Installer.app/Contents/MacOS/Installer"),
                      {"-quiet", "-uninstall", "-data", recordPath("install.xml")}, m_sandbox->environment());
}

QStringList tst_QuietEvents::journal() const
{
    return QString::fromUtf8(readWholeFile(m_sandbox->homePath() + "/journal.txt")).split('\n', Qt::SkipEmptyParts);
}

void tst_QuietEvents::installUpdateUninstall()
{
    writePayload("1.0");
    ProgramRun run = install();
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);

    // The install command ran; the delete-link of a link that is not there
    // is done without an error, and what came after it ran.
    QString text = log();
    QVERIFY2(journal() == QStringList({"install-1.0", "last-1.0"}), qPrintable(text));
    QVERIFY2(text.contains("FH_RUN: \"" + installedPath("bin/tool.sh") + "\" install-1.0\n"), qPrintable(text));
    QVERIFY2(!text.contains("ERROR"), qPrintable(text));
    QVERIFY(text.contains("FH_DELETE_LINK: " + installedPath("never-made") + "\n"));
    QCOMPARE(QFileInfo(installedPath("tool")).symLinkTarget(), installedPath("bin/tool.sh"));
    // The alias (the bundle's mkalias) names the folder by its absolute path.
    QVERIFY(text.contains("FH_CREATE_LINK: " + aliasPath() + " (alias) -> " + installedPath("bin") + "\n"));
    QVERIFY(QFileInfo(aliasPath()).isSymLink());
    QCOMPARE(QFileInfo(aliasPath()).symLinkTarget(), installedPath("bin"));
    const QString record = QString::fromUtf8(readWholeFile(recordPath("install.xml")));
    QVERIFY2(record.contains("<args>remove-1.0</args>"), qPrintable(record));

    // A raised version: the old removal command runs from the record before
    // the new install command, and the links are made anew.
    writePayload("1.1");
    run = install();
    QCOMPARE(run.exitCode, 0);
    text = log();
    QCOMPARE(journal(), QStringList({"install-1.0", "last-1.0", "remove-1.0", "install-1.1", "last-1.1"}));
    QVERIFY2(text.contains("FH_DELETE_LINK: " + aliasPath() + "\n"), qPrintable(text));
    QCOMPARE(QFileInfo(installedPath("tool")).symLinkTarget(), installedPath("bin/tool.sh"));
    QCOMPARE(QFileInfo(aliasPath()).symLinkTarget(), installedPath("bin"));

    // The uninstaller copy runs the recorded removal command, takes the
    // links away, and leaves nothing behind.
    run = uninstall();
    QCOMPARE(run.exitCode, 0);
    text = log();
    QCOMPARE(journal().mid(5), QStringList{"remove-1.1"});
    QVERIFY2(!text.contains("ERROR"), qPrintable(text));
    QVERIFY(!QFileInfo(aliasPath()).isSymLink());
    QVERIFY(!QFileInfo::exists(installedPath("")));
    QVERIFY(QFileInfo(m_sandbox->homePath() + "/Desktop").isDir());
    QVERIFY(QFileInfo(m_sandbox->systemRootPath() + "/Applications").isDir());
    QVERIFY(!QFileInfo::exists(m_sandbox->systemRootPath() + "/Library/Application Support/Korvanel"));
}

QTEST_GUILESS_MAIN(tst_QuietEvents)
#include "tst_quietevents.moc"
