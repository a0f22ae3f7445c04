#include <QtTest>

#include <cstdio>
#include <cstdlib>

#include "app/terminalprogress.h"
#include "model/package.h"

// The line a quiet run shows at a terminal: what it says, how often it is
// drawn, and that it is gone at the end.
class tst_TerminalProgress : public QObject
{
    Q_OBJECT

private slots:
    void drawnAtMostTenTimesASecondAndClearedAtTheEnd();
};

void tst_TerminalProgress::drawnAtMostTenTimesASecondAndClearedAtTheEnd()
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    QVERIFY(stream);
    {
        Package package;
        package.setName(QStringLiteral("Documentation"));
        TerminalProgress progress(stream);
        progress.beginPackage(&package);
        for (int value = 0; value < 1000; ++value)
            QVERIFY(progress.progress(value, 2000));
        QTest::qWait(150);
        QVERIFY(progress.progress(1500, 2000));
    }
    fclose(stream);
    const QByteArray written(buffer, int(size));
    free(buffer);

    QCOMPARE(written,
             QByteArray("\r\033[KDocumentation: 0 of 2000 events (0%)"
                        "\r\033[KDocumentation: 1500 of 2000 events (75%)"
                        "\r\033[K"));
}

QTEST_GUILESS_MAIN(tst_TerminalProgress)
#include "tst_terminalprogress.moc"
