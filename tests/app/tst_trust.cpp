#include <QtTest>

#include "testsupport.h"
#include "trust/trustcase.h"

namespace {

const QVector<TrustCase> &trustCases()
{
    static const QVector<TrustCase> cases = placementCases() + recordCases() + startupCases() + durabilityCases();
    return cases;
}

} // namespace

// The whole program, run from its bundle as root in a sandbox, against what
// an attacker or a careless user does: modes of what root places, links at
// the record, two runs at once, kills, full disks, hostile names. Each row
// is a scenario that failed once; what held then is kept by the hostile
// input and killed install tests.
class tst_Trust : public QObject
{
    Q_OBJECT

private slots:
    void trust_data();
    void trust();
};

void tst_Trust::trust_data()
{
    QTest::addColumn<int>("index");
    for (int index = 0; index < trustCases().size(); ++index)
        QTest::newRow(trustCases().at(index).name) << index;
}

void tst_Trust::trust()
{
    QFETCH(int, index);
    Sandbox sandbox;
    QVERIFY2(sandbox.isValid(), qPrintable(sandbox.errorString()));
    trustCases().at(index).scenario(sandbox);
}

QTEST_GUILESS_MAIN(tst_Trust)
#include "tst_trust.moc"
