/*
 * Checks that version texts are parsed into five number fields, formatted back, and ordered by
 * those fields. Each parsing row also checks the formatted text, and the ordering test parses both
 * of its texts before comparing them.
 */
#include <QtTest>

#include "model/version.h"

class tst_Version : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void order_data();
    void order();
};

void tst_Version::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<int>>("fields");
    QTest::addColumn<QString>("formatted");

    QTest::newRow("trailing zeros dropped") << "1.2.0.0" << QVector<int>{1, 2, 0, 0, 0} << "1.2";
    QTest::newRow("build keeps patch") << "1.2.0.5" << QVector<int>{1, 2, 0, 5, 0} << "1.2.0.5";
    QTest::newRow("major alone") << "3" << QVector<int>{3, 0, 0, 0, 0} << "3.0";
    QTest::newRow("beta suffix kept") << "2.0b" << QVector<int>{2, 0, 0, 0, -2} << "2.0b";
    QTest::newRow("alpha suffix") << "1.2.3a" << QVector<int>{1, 2, 3, 0, -1} << "1.2.3a";
    // B is not taken off as a stage, so the part stays 0B, is no number and gives -1. A part that
    // is missing altogether gives 0 instead.
    QTest::newRow("capital suffix is no stage") << "1.0B" << QVector<int>{1, -1, 0, 0, 0} << "1.-1";
    QTest::newRow("fifth part ignored") << "1.2.3.4.5" << QVector<int>{1, 2, 3, 4, 0} << "1.2.3.4";
    QTest::newRow("non-number gives -1") << "1.x" << QVector<int>{1, -1, 0, 0, 0} << "1.-1";
    QTest::newRow("empty part gives -1") << "1..2" << QVector<int>{1, -1, 2, 0, 0} << "1.-1.2";
    QTest::newRow("empty text") << "" << QVector<int>{-1, 0, 0, 0, 0} << "-1.0";
    QTest::newRow("suffix alone") << "b" << QVector<int>{-1, 0, 0, 0, -2} << "-1.0b";
}

void tst_Version::parse()
{
    QFETCH(QString, text);
    QFETCH(QVector<int>, fields);
    QFETCH(QString, formatted);

    const Version version = parseVersion(text);
    // The extra parentheses are needed because the macro would otherwise split the braces at their
    // commas.
    QCOMPARE((QVector<int>{version.major, version.minor, version.patch, version.build, version.stage}), fields);
    QCOMPARE(formatVersion(version), formatted);
}

void tst_Version::order_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");

    // Stage is -2 for beta, -1 for alpha and 0 for none, so beta sorts below alpha and both below
    // the release.
    QTest::newRow("beta before alpha") << "1.0b"
                                       << "1.0a";
    QTest::newRow("alpha before release") << "1.0a"
                                          << "1.0";
    QTest::newRow("minor before major") << "1.9"
                                        << "2.0";
    QTest::newRow("numbers, not text") << "1.9"
                                       << "1.10";
    QTest::newRow("build counts") << "1.2.3"
                                  << "1.2.3.1";
    QTest::newRow("earlier field wins over stage") << "1.0"
                                                   << "1.1b";
    // The x gives -1, which is below the 0 of a real or missing part.
    QTest::newRow("unreadable part orders low") << "1.x"
                                                << "1.0";
}

void tst_Version::order()
{
    QFETCH(QString, lower);
    QFETCH(QString, higher);

    const Version low = parseVersion(lower);
    const Version high = parseVersion(higher);
    QVERIFY(low < high);
    QVERIFY(high > low);
    QVERIFY(low != high);
    QVERIFY(!(high < low));
    QVERIFY(low <= high && high >= low);
    QVERIFY(low == parseVersion(lower));
}

QTEST_APPLESS_MAIN(tst_Version)
#include "tst_version.moc"
