/*
 * Checks the table that turns the outcome of a run, the state of the wizard, a signal and the
 * number of failures into an exit status. Each row is one call of a plain function, with no run or
 * wizard behind it.
 */
#include <QtTest>

#include "app/exitstatus.h"

// Qt needs these declarations before the enums can be columns and be fetched.
Q_DECLARE_METATYPE(RunOutcome)
Q_DECLARE_METATYPE(ExitStatus)

// What scripts are told when a run or the wizard has ended.
class tst_ExitStatus : public QObject
{
    Q_OBJECT

private slots:
    void runExitStatus_data();
    void runExitStatus();
};

void tst_ExitStatus::runExitStatus_data()
{
    QTest::addColumn<RunOutcome>("outcome");
    QTest::addColumn<bool>("wizardFinished");
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<int>("failures");
    QTest::addColumn<ExitStatus>("status");

    QTest::newRow("a run to its end") << RunOutcome::Finished << false << false << 0 << ExitStatus::Done;
    QTest::newRow("a run that logged failures") << RunOutcome::Finished << false << false << 2 << ExitStatus::Failed;
    // Cancelling outweighs both the logged failure and the finished wizard.
    QTest::newRow("a cancelled run, failures or not")
            << RunOutcome::Cancelled << true << false << 1 << ExitStatus::Cancelled;
    QTest::newRow("the wizard finished with nothing to do")
            << RunOutcome::NotRun << true << false << 0 << ExitStatus::Done;
    QTest::newRow("the wizard closed before a run")
            << RunOutcome::NotRun << false << false << 0 << ExitStatus::Cancelled;
    QTest::newRow("a signal while the wizard had nothing to do")
            << RunOutcome::NotRun << true << true << 0 << ExitStatus::Cancelled;
}

void tst_ExitStatus::runExitStatus()
{
    QFETCH(RunOutcome, outcome);
    QFETCH(bool, wizardFinished);
    QFETCH(bool, signalled);
    QFETCH(int, failures);
    QFETCH(ExitStatus, status);

    // The leading :: picks the free function; without it the name would mean this slot, which
    // takes no arguments.
    QCOMPARE(::runExitStatus(outcome, wizardFinished, signalled, failures), status);
}

QTEST_APPLESS_MAIN(tst_ExitStatus)
#include "tst_exitstatus.moc"
