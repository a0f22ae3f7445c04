/*
 * Checks which platform and architecture attributes apply here, how a staging root goes in front
 * of system folders, and when the platform's folder constants get their values. The folder tests
 * change INSTALLER_SYSTEM_ROOT for the whole process and put it back before they compare the
 * result. The last test needs that variable set from outside before the program starts.
 */
#include <QtTest>

#include "platform/platform.h"

class tst_Platform : public QObject
{
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
    void systemFolders_data();
    void systemFolders();
    void constantsAfterInit();
};

void tst_Platform::matches_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("arch");
    QTest::addColumn<bool>("matches");

    QTest::newRow("no attributes") << ""
                                   << "" << true;
    QTest::newRow("our platform") << "osx"
                                  << "" << true;
    QTest::newRow("our platform, 64-bit") << "osx"
                                          << "x64" << true;
    QTest::newRow("our platform, 32-bit") << "osx"
                                          << "i386" << false;
    QTest::newRow("other architecture") << "osx"
                                        << "ppc" << false;
    // An empty platform matches only when the architecture is empty too; x64 without osx is
    // refused.
    QTest::newRow("architecture alone") << ""
                                        << "x64" << false;
    QTest::newRow("other platform") << "win"
                                    << "" << false;
    QTest::newRow("other platform, 64-bit") << "win"
                                            << "x64" << false;
    QTest::newRow("platform case matters") << "OSX"
                                           << "" << false;
    QTest::newRow("architecture case matters") << "osx"
                                               << "X64" << false;
}

void tst_Platform::matches()
{
    QFETCH(QString, platform);
    QFETCH(QString, arch);
    QFETCH(bool, matches);
    QCOMPARE(matchesPlatform(platform, arch), matches);
}

void tst_Platform::systemFolders_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QString>("folder");

    // A null array makes the test unset the variable, while an empty one sets it to nothing; both
    // must leave the path as given.
    QTest::newRow("unset root is the real one") << QByteArray() << "/Applications";
    QTest::newRow("empty root is the real one") << QByteArray("") << "/Applications";
    QTest::newRow("staging root") << QByteArray("/tmp/stage") << "/tmp/stage/Applications";
    QTest::newRow("trailing slash") << QByteArray("/tmp/stage/") << "/tmp/stage/Applications";
}

void tst_Platform::systemFolders()
{
    QFETCH(QByteArray, root);
    QFETCH(QString, folder);

    const QByteArray saved = qgetenv("INSTALLER_SYSTEM_ROOT");
    if (root.isNull())
        qunsetenv("INSTALLER_SYSTEM_ROOT");
    else
        qputenv("INSTALLER_SYSTEM_ROOT", root);
    const QString actual = systemFolderPath("/Applications");
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the row's root behind for constantsAfterInit().
    qputenv("INSTALLER_SYSTEM_ROOT", saved);
    QCOMPARE(actual, folder);
}

void tst_Platform::constantsAfterInit()
{
    // The constants start empty and are filled once for the whole process, so no earlier test slot
    // may call initPlatformPaths().
    QVERIFY(Platform::programFiles().isEmpty());
    initPlatformPaths();

    const QString root = qEnvironmentVariable("INSTALLER_SYSTEM_ROOT");
    QVERIFY2(!root.isEmpty(), "the test runs with a staging system root");
    // Assumes a root without a trailing slash: /tmp/stage/ would put a double slash into the
    // expected text here.
    QCOMPARE(Platform::programFiles(), root + "/Applications");
    QCOMPARE(Platform::sharedAppData(), root + "/Library/Application Support");
    // User folders keep the $(HOME) reference unexpanded and get no staging root in front.
    QCOMPARE(Platform::userAppData(), QString("$(HOME)/Library/Application Support"));
    QCOMPARE(Platform::localUserAppData(), QString("$(HOME)/Library/Application Support"));
    QCOMPARE(Platform::desktopFolder(), QString("$(HOME)/Desktop"));

    // Later calls keep the first values even when the environment changes.
    qputenv("INSTALLER_SYSTEM_ROOT", "/elsewhere");
    initPlatformPaths();
    qputenv("INSTALLER_SYSTEM_ROOT", root.toLocal8Bit());
    QCOMPARE(Platform::programFiles(), root + "/Applications");
}

QTEST_APPLESS_MAIN(tst_Platform)
#include "tst_platform.moc"
