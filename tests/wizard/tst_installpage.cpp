#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include "app/exitstatus.h"
#include "events/copyfileevent.h"
#include "events/event.h"
#include "files/filehandler.h"
#include "filetree.h"
#include "log/loghandler.h"
#include "model/packageiterator.h"
#include "recordingmeter.h"
#include "stubevent.h"
#include "wizard/headerwidget.h"
#include "wizard/installpage.h"
#include "wizard/installthread.h"
#include "wizard/installwizard.h"
#include "wizardfixture.h"

namespace {

QString folderEvent(const QString &folder)
{
    return QStringLiteral("<events><createFolder>$(ProgramFiles)/Demo/%1</createFolder></events>").arg(folder);
}

// The name of the gate events. Their status line, "install " and the
// name, has no place to break: the run's own lines carry whole paths.
QString gateEventName()
{
    return QStringLiteral("At the gate ") + QStringLiteral("/Folder").repeated(60);
}

// Appends to `package` an event that counts itself performed and, given a
// gate, reports when the run reaches it and holds the run there until the
// test opens it.
void addGateEvent(Package *package, std::atomic<int> *performed, QSemaphore *reached = nullptr,
                  QSemaphore *open = nullptr)
{
    auto *event = new StubEvent(gateEventName(), package);
    event->setInstallHook([performed, reached, open] {
        ++*performed;
        if (reached) {
            reached->release();
            // On a worker thread no check can fail the test: a gate that
            // never opens ends it loudly instead of letting it go on.
            if (!open->tryAcquire(1, 20000))
                qFatal("The gate event was never let through");
        }
    });
    package->appendEvent(event);
}

// A copy that runs beside others and takes as long as the test's work.
StubEvent *slowCopy(const QString &place, std::function<void()> work)
{
    auto *event = new StubEvent(place);
    event->setPlace(place);
    event->setInstallHook(std::move(work));
    return event;
}

// Core, with a content folder, and Register, which copies a file and then
// runs a command when it is installed and another when it is removed, both
// in `version`.
QString registeredManifest(const QString &version, const QString &installCommand, const QString &removeCommand)
{
    return WizardFixture::manifest(QStringLiteral(R"(
  <package id="core" name="Core" version="%1" default="true">
    <target create="true" cleanup="true">$(ProgramFiles)/Demo</target>
    <root>core</root>
    <content><folder>bin</folder></content>
  </package>
  <package id="register" name="Register" version="%1" default="true">
    <dependency>core</dependency>
    <events>
      <copyFile><source>notes.txt</source><dest>$(ProgramFiles)/Demo/notes.txt</dest></copyFile>
      <run>
        <install><command>%2</command></install>
        <remove><command>%3</command></remove>
      </run>
    </events>
  </package>)")
                                           .arg(version, installCommand, removeCommand));
}

} // namespace

class tst_InstallPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void summary_data();
    void summary();
    void runInstallsAndUninstalls();
    void interruptedRun_data();
    void interruptedRun();
    void runThatDoesNotSucceed_data();
    void runThatDoesNotSucceed();
    void reportsLeaveAtAPaceAWindowShows();
    void longEventShowsItsOwnLine();
    void eventsBesideOthersMakeLinesOnlyWhenWanted_data();
    void eventsBesideOthersMakeLinesOnlyWhenWanted();
    void windowWantsALineForEachItSends();
    void longCopyBesideOthersShowsItsOwnLine_data();
    void longCopyBesideOthersShowsItsOwnLine();

private:
    // Opens the wizard on the loaded product and moves on to the summary.
    void openSummary(Installer *product);
    QPushButton *button(const char *name) const;
    InstallPage *page() const { return static_cast<InstallPage *>(m_wizard->pageByName(QStringLiteral("install"))); }
    template<typename T>
    T *pageChild(const char *name) const
    {
        return page()->findChild<T *>(QLatin1String(name));
    }
    QStringList summaryLines() const
    {
        return pageChild<QTextEdit>("summaryView")->toPlainText().split(QLatin1Char('\n'));
    }
    QString installedPath(const QString &relative) const
    {
        return m_systemRoot + QStringLiteral("/Applications/Demo/") + relative;
    }
    void writeDemoPayload();

    FileHandler m_fileHandler;
    LogHandler m_logHandler;
    QString m_systemRoot;
    std::unique_ptr<WizardFixture> m_fixture;
    std::unique_ptr<InstallWizard> m_wizard;
};

void tst_InstallPage::initTestCase()
{
    m_systemRoot = WizardFixture::clearedSystemRoot();
    QVERIFY2(!m_systemRoot.isEmpty(), "INSTALLER_SYSTEM_ROOT must name the test's sandbox");
}

void tst_InstallPage::init()
{
    WizardFixture::clearedSystemRoot();
    m_fixture = std::make_unique<WizardFixture>();
    QVERIFY2(m_fixture->dir.isValid(), qPrintable(m_fixture->dir.errorString()));
}

void tst_InstallPage::cleanup()
{
    m_wizard.reset();
    m_fixture.reset();
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

QPushButton *tst_InstallPage::button(const char *name) const
{
    auto *found = m_wizard->findChild<QPushButton *>(QLatin1String(name));
    Q_ASSERT(found);
    return found;
}

void tst_InstallPage::openSummary(Installer *product)
{
    m_wizard = std::make_unique<InstallWizard>(product, true);
    m_wizard->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_wizard.get()));
    QCOMPARE(m_wizard->currentPage()->objectName(), QStringLiteral("components"));
    QTest::mouseClick(button("nextButton"), Qt::LeftButton);
    QCOMPARE(m_wizard->currentPage(), page());
}

// Core with a content folder, and Documentation, which needs it, both chosen
// from the start.
void tst_InstallPage::writeDemoPayload()
{
    QVERIFY(m_fixture->writePayload("core/bin/tool", "#!/bin/sh\n"));
    QVERIFY(m_fixture->writePayload("core/lib/a.so", "a"));
    QVERIFY(m_fixture->writePayload("docs/readme.txt", "Read me\n"));
    QVERIFY(m_fixture->writePayload("resources/icon.png", "icon"));
    QVERIFY(m_fixture->load(WizardFixture::manifest(R"(
  <package id="core" name="Core" version="1.0" default="true">
    <target create="true" cleanup="true">$(ProgramFiles)/Demo</target>
    <root>core</root>
    <content><folder>bin</folder><folder>lib</folder></content>
  </package>
  <package id="docs" name="Documentation" version="1.0" default="true">
    <dependency>core</dependency>
    <events>
      <copyFile><source>docs/readme.txt</source><dest>$(ProgramFiles)/Demo/readme.txt</dest></copyFile>
    </events>
  </package>)")));
}

void tst_InstallPage::summary_data()
{
    QTest::addColumn<QString>("record"); // packages of an earlier installation
    QTest::addColumn<QString>("packages"); // packages of the manifest
    QTest::addColumn<bool>("uninstall");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("buttonText");

    const QString core10 = R"(<package id="core" name="Core" version="1.0" %1>)" + folderEvent("core") + "</package>";
    const QString docs = R"(<package id="docs" name="Docs" version="%1" %2><dependency>core</dependency>)"
            + folderEvent("docs") + "</package>";
    const QString docsAlone = R"(<package id="docs" name="Docs" version="%1" %2>)" + folderEvent("docs") + "</package>";
    const QString installed = QStringLiteral("installed=\"true\"");
    const QString chosen = QStringLiteral("default=\"true\"");

    QTest::newRow("new install") << QString()
                                 << core10.arg(chosen) + docs.arg("1.0", chosen) + R"(<package id="x" name="X">)"
                    + folderEvent("x") + "</package>"
                                 << false << QStringList{"Install: Core", "Install: Docs"} << "Install";
    QTest::newRow("nothing chosen") << QString() << core10.arg(QString()) << false << QStringList{"No changes required"}
                                    << "Install";
    QTest::newRow("hidden package gives no line")
            << QString()
            << core10.arg(chosen) + R"(<package id="h" name="Hidden" visible="false" default="true">)"
                    + folderEvent("h") + "</package>"
            << false << QStringList{"Install: Core"} << "Install";
    QTest::newRow("markup in a name is shown as written")
            << QString()
            << R"(<package id="b" name="&lt;b&gt;Bold&lt;/b&gt;" default="true">)" + folderEvent("b") + "</package>"
            << false << QStringList{"Install: <b>Bold</b>"} << "Install";
    QTest::newRow("update replaces the newer package") << core10.arg(installed) + docsAlone.arg("1.0", installed)
                                                       << core10.arg(chosen) + docsAlone.arg("1.1", chosen) << false
                                                       << QStringList{"Remove: Docs", "Install: Docs"} << "Install";
    QTest::newRow("installation up to date")
            << core10.arg(installed) + docs.arg("1.0", installed) << core10.arg(chosen) + docs.arg("1.0", chosen)
            << false << QStringList{"No changes required"} << "Install";
    QTest::newRow("uninstall") << QString() << core10.arg(installed) + docs.arg("1.0", installed) << true
                               << QStringList{"Remove: Core", "Remove: Docs"} << "Uninstall";
    // Names in the order people read them, numbers by their value.
    QTest::newRow("natural order") << QString()
                                   << R"(<package id="p11" name="Part 11" default="true">)" + folderEvent("p11")
                    + "</package>" + R"(<package id="p2" name="part 2" default="true">)" + folderEvent("p2")
                    + "</package>" + R"(<package id="p1" name="Part 1" default="true">)" + folderEvent("p1")
                    + "</package>" + R"(<package id="P2" name="Part 2" default="true">)" + folderEvent("P2")
                    + "</package>" << false
                                   << QStringList{"Install: Part 1", "Install: Part 2", "Install: part 2",
                                                  "Install: Part 11"}
                                   << "Install";
}

void tst_InstallPage::summary()
{
    QFETCH(QString, record);
    QFETCH(QString, packages);
    QFETCH(bool, uninstall);
    QFETCH(QStringList, lines);
    QFETCH(QString, buttonText);

    if (!record.isEmpty())
        QVERIFY(WizardFixture::writeRecord(WizardFixture::manifest(record)));
    QVERIFY(m_fixture->load(WizardFixture::manifest(packages), uninstall));
    if (uninstall)
        m_fixture->product->beginUninstall();
    openSummary(m_fixture->product.get());

    QCOMPARE(summaryLines(), lines);
    QCOMPARE(button("nextButton")->text(), buttonText);
    QVERIFY(button("nextButton")->isEnabled());
    QVERIFY(button("backButton")->isEnabled());
    QVERIFY(button("cancelButton")->isEnabled());
    QVERIFY(pageChild<QProgressBar>("progressBar")->isHidden());

    // Coming back rebuilds the summary rather than adding to it.
    QTest::mouseClick(button("backButton"), Qt::LeftButton);
    QTest::mouseClick(button("nextButton"), Qt::LeftButton);
    QCOMPARE(summaryLines(), lines);

    // With nothing to change the button closes the wizard and runs nothing.
    if (lines == QStringList{"No changes required"}) {
        QTest::mouseClick(button("nextButton"), Qt::LeftButton);
        QVERIFY(!m_wizard->isVisible());
        QCOMPARE(m_wizard->result(), 1);
        QVERIFY(!page()->isRunning());
        QVERIFY(!QFileInfo::exists(installedPath(QString())));
        // The program then ends as a quiet run with nothing to do does.
        QCOMPARE(runExitStatus(m_fixture->product->runOutcome(), m_wizard->result() == QDialog::Accepted, false, 0),
                 ExitStatus::Done);
    }
}

// Install through the window, then uninstall with the record the install
// left, each time through the thread to the done page.
void tst_InstallPage::runInstallsAndUninstalls()
{
    writeDemoPayload();
    openSummary(m_fixture->product.get());
    QCOMPARE(summaryLines(), (QStringList{"Install: Core", "Install: Documentation"}));
    QTest::mouseClick(button("nextButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_wizard->currentPage()->objectName(), QStringLiteral("done"), 20000);

    QCOMPARE(readWholeFile(installedPath("bin/tool")), QByteArray("#!/bin/sh\n"));
    QCOMPARE(readWholeFile(installedPath("lib/a.so")), QByteArray("a"));
    QCOMPARE(readWholeFile(installedPath("readme.txt")), QByteArray("Read me\n"));
    // The run's reports reached the page: its last package, its last status
    // line and its last step out of all of them.
    QCOMPARE(pageChild<QLabel>("packageLabel")->text(), QStringLiteral("Installing Package: Documentation"));
    QVERIFY(pageChild<QLabel>("statusLabel")->text().contains(installedPath("readme.txt")));
    // The bar went to its end before the page moved on.
    auto *progressBar = pageChild<QProgressBar>("progressBar");
    QCOMPARE(progressBar->value(), progressBar->maximum());
    QVERIFY(progressBar->maximum() >= 5);
    QVERIFY(progressBar->isHidden());
    QVERIFY(!page()->isRunning());
    QVERIFY(!button("backButton")->isEnabled());
    QVERIFY(!button("cancelButton")->isEnabled());
    QCOMPARE(button("nextButton")->text(), QStringLiteral("Finish"));
    // The keys act on Finish, which shows it.
    QCOMPARE(QApplication::focusWidget(), button("nextButton"));
    QTest::mouseClick(button("nextButton"), Qt::LeftButton);
    QVERIFY(!m_wizard->isVisible());
    QCOMPARE(m_wizard->result(), 1);
    m_wizard.reset();

    // The record the run made on its thread belongs to the product.
    Product *record = m_fixture->product->installedProduct();
    QVERIFY(record);
    QCOMPARE(record->parent(), m_fixture->product.get());
    QCOMPARE(record->thread(), QThread::currentThread());
    for (const Package *unit : record->children())
        QCOMPARE(unit->thread(), QThread::currentThread());
    const QString recordPath = m_fixture->product->installedRecordPath();
    QVERIFY(QFile::exists(recordPath));
    Installer uninstaller(true);
    QVERIFY(uninstaller.load(recordPath));
    uninstaller.beginUninstall();
    openSummary(&uninstaller);
    QCOMPARE(summaryLines(), (QStringList{"Remove: Core", "Remove: Documentation"}));
    QCOMPARE(button("nextButton")->text(), QStringLiteral("Uninstall"));
    QTest::mouseClick(button("nextButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_wizard->currentPage()->objectName(), QStringLiteral("done"), 20000);

    QCOMPARE(pageChild<QLabel>("packageLabel")->text(), QStringLiteral("Removing Package: Core"));
    QVERIFY(!QFileInfo::exists(installedPath(QString())));
    QVERIFY(!QFile::exists(recordPath));
    m_wizard.reset();
}

void tst_InstallPage::interruptedRun_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("endsWhileAsked");
    QTest::addColumn<bool>("keepPartial");

    QTest::newRow("run left to finish") << false << false << false;
    QTest::newRow("run cancelled") << true << false << false;
    QTest::newRow("run cancelled, keeping what it did") << true << false << true;
    // The question goes with the run: there is nothing left to stop.
    QTest::newRow("run ends while the question is open") << false << true << false;
}

// While a run goes on, Cancel, Escape and the window's close button ask
// whether to stop it, No being the answer Enter gives; the wizard stays
// open. Stopped, the run ends before its next step and the done page says
// so: by default everything it did is put back, and the question said that
// it would be; a run that keeps what it did names what stayed installed,
// and the record says the same.
void tst_InstallPage::interruptedRun()
{
    QFETCH(bool, cancel);
    QFETCH(bool, endsWhileAsked);
    QFETCH(bool, keepPartial);

    writeDemoPayload();
    m_fixture->product->setKeepPartial(keepPartial);
    QSemaphore reached;
    QSemaphore open;
    std::atomic<int> performed{0};
    auto *gate = new Package;
    gate->setId(QStringLiteral("gate"));
    const QString gateName = QStringLiteral("Gate with a name that goes on").repeated(8);
    gate->setName(gateName);
    m_fixture->product->appendChild(gate);
    addGateEvent(gate, &performed, &reached, &open);
    addGateEvent(gate, &performed);
    gate->setEnabled(true);

    openSummary(m_fixture->product.get());
    QCOMPARE(summaryLines(), (QStringList{"Install: Core", "Install: Documentation", "Install: " + gateName}));
    m_wizard->setResult(-1);
    const QSize windowSize = m_wizard->size();
    QTest::mouseClick(button("nextButton"), Qt::LeftButton);
    QVERIFY(reached.tryAcquire(1, 20000));

    // Long package names and status lines stay inside the window rather
    // than widen it under the user's eyes (or past the screen's edge).
    QTRY_COMPARE(pageChild<QLabel>("statusLabel")->text(), "install " + gateEventName());
    QCOMPARE(pageChild<QLabel>("packageLabel")->text(), "Installing Package: " + gateName);
    // The layout passes its requests up one widget per round of events.
    QTest::qWait(50);
    QCOMPARE(m_wizard->size(), windowSize);

    QVERIFY(page()->isRunning());
    QVERIFY(!button("backButton")->isEnabled());
    QVERIFY(!button("nextButton")->isEnabled());
    QVERIFY(button("cancelButton")->isEnabled());
    QVERIFY(pageChild<QProgressBar>("progressBar")->isVisible());
    QVERIFY(QGuiApplication::overrideCursor());

    // Each way of closing asks; Enter answers No.
    QStringList questions;
    const auto answer = [&questions](QMessageBox::StandardButton choice) {
        QTimer::singleShot(0, [&questions, choice] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            questions.append(box->text());
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("No"));
            if (choice == QMessageBox::No)
                QTest::keyClick(box, Qt::Key_Return);
            else
                box->button(choice)->click();
        });
    };
    answer(QMessageBox::No);
    QTest::keyClick(m_wizard.get(), Qt::Key_Escape);
    answer(QMessageBox::No);
    m_wizard->close();
    answer(QMessageBox::No);
    QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
    QCOMPARE(questions.size(), 3);
    QVERIFY2(questions.first().startsWith("Stop the install"), qPrintable(questions.first()));
    QVERIFY2(questions.first().endsWith(keepPartial ? "stays installed, and can be removed later."
                                                    : "Everything it has changed is then put back as it was."),
             qPrintable(questions.first()));
    QVERIFY(m_wizard->isVisible());
    QCOMPARE(m_wizard->result(), -1);
    QVERIFY(page()->isRunning());
    if (cancel) {
        answer(QMessageBox::Yes);
        QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
        QCOMPARE(questions.size(), 4);
        // Asked once: the run stops at its next step.
        QVERIFY(!button("cancelButton")->isEnabled());
    }
    if (endsWhileAsked) {
        bool closedItself = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            open.release();
            closedItself = QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, 20000);
            if (!closedItself)
                box->reject();
        });
        QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
        QVERIFY(closedItself);
    } else {
        QCOMPARE(m_wizard->currentPage(), page());
        open.release();
    }

    QTRY_COMPARE_WITH_TIMEOUT(m_wizard->currentPage()->objectName(), QStringLiteral("done"), 20000);
    QVERIFY(!page()->isRunning());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(m_wizard->isVisible());
    QCOMPARE(m_wizard->result(), -1);
    const QString message = m_wizard->currentPage()->findChild<QLabel *>("doneMessage")->text();
    const QString recordPath = m_fixture->product->installedRecordPath();
    const QString record = QString::fromUtf8(readWholeFile(recordPath));
    if (cancel && !keepPartial) {
        QCOMPARE(performed.load(), 1);
        QVERIFY(m_fixture->product->runRolledBack());
        QCOMPARE(message, QStringLiteral("The installation was cancelled; the previous state was restored."));
        QCOMPARE(m_wizard->header()->title(), QStringLiteral("Cancelled"));
        // A first install put back leaves neither its files nor a record.
        QVERIFY(!QFileInfo::exists(installedPath(QString())));
        QVERIFY(!QFileInfo::exists(recordPath));
    } else if (cancel) {
        QCOMPARE(performed.load(), 1);
        QVERIFY(!gate->isInstalled());
        QVERIFY(!m_fixture->product->runRolledBack());
        QCOMPARE(message,
                 "The install was cancelled.\nThese stayed installed:\nCore\nDocumentation\n" + gateName
                         + " (in part)");
        QCOMPARE(m_wizard->header()->title(), QStringLiteral("Cancelled"));
        // The gate began, so the record keeps it as a package whose run
        // did not end, to be removed whole by an uninstall.
        QVERIFY(record.contains(R"(<package id="gate")"));
        QVERIFY(record.contains(R"(incomplete="true")"));
        QVERIFY(QFile::exists(installedPath("readme.txt")));
    } else {
        QCOMPARE(performed.load(), 2);
        QVERIFY(gate->isInstalled());
        QCOMPARE(message, QStringLiteral("The install changes are finished."));
        QCOMPARE(m_wizard->header()->title(), QStringLiteral("Finished"));
        QVERIFY(!record.contains(R"(incomplete="true")"));
        QVERIFY(QFile::exists(installedPath("readme.txt")));
    }
    QTest::mouseClick(button("nextButton"), Qt::LeftButton);
    QVERIFY(!m_wizard->isVisible());
}

void tst_InstallPage::runThatDoesNotSucceed_data()
{
    QTest::addColumn<QString>("run"); // "install", "update" over 1.0, or "uninstall" of 1.0
    // "command": Register's command ends with 1 (its remove command in an
    // uninstall); "missing file": the payload lacks Register's file;
    // "cancel": the run is cancelled in a last package, Gate.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("keepPartial");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("message");

    const QString exitCode = QStringLiteral("First failure: EXIT CODE 1");
    const QString fileNotFound = QStringLiteral("First failure: ERROR: file not found");
    QTest::newRow("install fails") << "install"
                                   << "command" << false << "Failed"
                                   << QStringList{"The installation failed; the previous state was restored.",
                                                  exitCode};
    QTest::newRow("update fails") << "update"
                                  << "command" << false << "Failed"
                                  << QStringList{"The update failed; the previous state was restored.", exitCode};
    QTest::newRow("update misses a payload file")
            << "update"
            << "missing file" << false << "Failed"
            << QStringList{"The update failed; the previous state was restored.", fileNotFound};
    QTest::newRow("update cancelled") << "update"
                                      << "cancel" << false << "Cancelled"
                                      << QStringList{"The update was cancelled; the previous state was restored."};
    QTest::newRow("install misses a payload file, keeping what it did")
            << "install"
            << "missing file" << true << "Failed"
            << QStringList{"The installation finished with failures; see the log.", fileNotFound,
                           "These stayed installed:", "Core", "Register (in part)"};
    QTest::newRow("update cancelled, keeping what it did")
            << "update"
            << "cancel" << true << "Cancelled"
            << QStringList{"The install was cancelled.", "These stayed installed:", "Core", "Gate (in part)",
                           "Register"};
    // An uninstall is not put back: it removes what it can. A remove
    // command that fails has still been run, so nothing stays recorded.
    // The package whose remove command failed stays recorded, to be
    // removed again.
    QTest::newRow("uninstall fails") << "uninstall"
                                     << "command" << false << "Failed"
                                     << QStringList{"The uninstall finished with failures; see the log.", exitCode,
                                                    "These stayed installed:", "Register (in part)"};
}

// A run through the window that fails or is cancelled ends on a done page
// that says so, not on the page of a run that succeeded: by default the
// machine is as it was before, and the page says that; a run that keeps
// what it did, and an uninstall, name what stayed.
void tst_InstallPage::runThatDoesNotSucceed()
{
    QFETCH(QString, run);
    QFETCH(QString, failure);
    QFETCH(bool, keepPartial);
    QFETCH(QString, header);
    QFETCH(QStringList, message);

    // The standard folders are there, as on any machine.
    QVERIFY(QDir().mkpath(m_systemRoot + "/Applications"));
    QVERIFY(QDir().mkpath(m_systemRoot + "/Library/Application Support"));
    const QString failing = QStringLiteral("/bin/false");
    const QString succeeding = QStringLiteral("/bin/true");
    if (run != QLatin1String("install")) {
        QVERIFY(m_fixture->writePayload("core/bin/tool", "tool 1.0"));
        QVERIFY(m_fixture->writePayload("notes.txt", "notes 1.0"));
        const QString removeCommand = run == QLatin1String("uninstall") ? failing : succeeding;
        QVERIFY(m_fixture->load(registeredManifest("1.0", succeeding, removeCommand)));
        QVERIFY(m_fixture->product->runInstall(nullptr));
        QCOMPARE(readWholeFile(installedPath("notes.txt")), QByteArray("notes 1.0"));
    }
    Installer *product = nullptr;
    Installer uninstaller(true);
    if (run == QLatin1String("uninstall")) {
        QVERIFY(uninstaller.load(m_fixture->product->installedRecordPath()));
        uninstaller.beginUninstall();
        product = &uninstaller;
    } else {
        QVERIFY(m_fixture->writePayload("core/bin/tool", "tool 2.0"));
        if (failure == QLatin1String("missing file"))
            QVERIFY(QFile::remove(m_fixture->dir.filePath("notes.txt")) || run == QLatin1String("install"));
        else
            QVERIFY(m_fixture->writePayload("notes.txt", "notes 2.0"));
        const bool commandFails = failure == QLatin1String("command");
        QVERIFY(m_fixture->load(registeredManifest("2.0", commandFails ? failing : succeeding, succeeding)));
        product = m_fixture->product.get();
        product->setKeepPartial(keepPartial);
    }
    std::atomic<int> performed{0};
    if (failure == QLatin1String("cancel")) {
        // The last package cancels the run in its first event: its second
        // is never reached.
        auto *gate = new Package;
        gate->setId(QStringLiteral("gate"));
        gate->setName(QStringLiteral("Gate"));
        product->appendChild(gate);
        auto *canceller = new StubEvent(QStringLiteral("cancel"), gate);
        canceller->setInstallHook([product, &performed] {
            ++performed;
            product->requestCancel();
        });
        gate->appendEvent(canceller);
        addGateEvent(gate, &performed);
        gate->setEnabled(true);
    }

    const QStringList before = describeTree(m_systemRoot);
    openSummary(product);
    QTest::mouseClick(button("nextButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_wizard->currentPage()->objectName(), QStringLiteral("done"), 20000);

    QCOMPARE(m_wizard->header()->title(), header);
    QCOMPARE(m_wizard->currentPage()->findChild<QLabel *>("doneMessage")->text(), message.join(QLatin1Char('\n')));
    QCOMPARE(button("nextButton")->text(), QStringLiteral("Finish"));
    QCOMPARE(performed.load(), failure == QLatin1String("cancel") ? 1 : 0);
    if (run == QLatin1String("uninstall")) {
        // Best effort: the files went, the package that failed stays
        // recorded, incomplete.
        QVERIFY(!QFileInfo::exists(installedPath(QString())));
        QVERIFY(readWholeFile(product->installedRecordPath()).contains(R"(incomplete="true")"));
    } else if (keepPartial) {
        QCOMPARE(readWholeFile(installedPath("bin/tool")), QByteArray("tool 2.0"));
    } else {
        // Every file, folder and link, the record's and the record folder's
        // among them, is back as it was, and nothing was set aside.
        QCOMPARE(describeTree(m_systemRoot), before);
    }
    QTest::mouseClick(button("nextButton"), Qt::LeftButton);
    QVERIFY(!m_wizard->isVisible());
}

// A run of thousands of quick events sends its progress and status about
// thirty times a second, not once per event, and always its last report.
void tst_InstallPage::reportsLeaveAtAPaceAWindowShows()
{
    const int count = 20000;
    writeDemoPayload();
    std::atomic<int> performed{0};
    auto *quick = new Package;
    quick->setId(QStringLiteral("quick"));
    // Last in the run, after the packages of the demo.
    quick->setName(QStringLiteral("Zulu"));
    m_fixture->product->appendChild(quick);
    for (int i = 0; i < count; ++i)
        addGateEvent(quick, &performed);
    quick->setEnabled(true);

    InstallThread thread(m_fixture->product.get());
    QSignalSpy progress(&thread, &InstallThread::progress);
    QSignalSpy status(&thread, &InstallThread::status);
    QSignalSpy packages(&thread, &InstallThread::beginPackage);
    QElapsedTimer timer;
    timer.start();
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 60000);
    const qint64 elapsed = timer.elapsed();
    // The last report leaves once the window hears that the run ended.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(performed.load(), count);
    QVERIFY(progress.size() > 0);
    QVERIFY2(progress.size() <= elapsed / 33 + 3, qPrintable(QString("%1 in %2 ms").arg(progress.size()).arg(elapsed)));
    QVERIFY(status.size() <= progress.size());
    // The run went to its end: the last report is all of it.
    QCOMPARE(progress.last().at(0).toInt(), progress.last().at(1).toInt());
    QCOMPARE(status.last().first().toString(), "install " + gateEventName());
    QCOMPARE(*static_cast<const Package *const *>(packages.last().first().constData()), quick);
}

// An event that takes long shows its own status line while it runs, also
// right after quick ones whose lines were still waiting to be sent.
void tst_InstallPage::longEventShowsItsOwnLine()
{
    QVERIFY(m_fixture->writePayload("docs/readme.txt", "Read me\n"));
    QVERIFY(m_fixture->writePayload("resources/icon.png", "icon"));
    QVERIFY(m_fixture->load(WizardFixture::manifest(R"(
  <package id="docs" name="Documentation" version="1.0" default="true">
    <events>
      <createFolder>$(ProgramFiles)/Demo</createFolder>
      <copyFile><source>docs/readme.txt</source><dest>$(ProgramFiles)/Demo/readme.txt</dest></copyFile>
      <run><install status="Configuring the product"><command>/bin/sleep</command><args>2</args></install></run>
    </events>
  </package>)")));
    InstallThread thread(m_fixture->product.get());
    QSignalSpy status(&thread, &InstallThread::status);
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().first().toString() == "Configuring the product", 1500);
    QVERIFY(!thread.isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 10000);
}

void tst_InstallPage::eventsBesideOthersMakeLinesOnlyWhenWanted_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("every");
    QTest::newRow("one worker") << 1 << 50;
    QTest::newRow("four workers, every line wanted") << 4 << 1;
    QTest::newRow("four workers, a line now and then") << 4 << 50;
}

// Of files copied (and removed) side by side, those the meter wanted make a
// line, each once, in the files' order. A run alone asks nobody and shows
// every line. A command always shows its own line.
void tst_InstallPage::eventsBesideOthersMakeLinesOnlyWhenWanted()
{
    QFETCH(int, jobs);
    QFETCH(int, every);
    const int files = 200;
    QStringList names;
    QString copies;
    for (int part = 0; part < files / 50; ++part)
        copies += QStringLiteral("<createFolder>$(ProgramFiles)/Demo/part%1</createFolder>").arg(part);
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("file%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        names.append(name);
        QVERIFY(m_fixture->writePayload("docs/" + name, name.toUtf8()));
        // Four folders of files, in the order of the events: copies into
        // one folder would all run on one worker.
        copies += QStringLiteral("<copyFile><source>docs/%1</source><dest>$(ProgramFiles)/Demo/part%2/%1</dest>"
                                 "</copyFile>")
                          .arg(name)
                          .arg(i / 50);
    }
    QVERIFY(m_fixture->load(WizardFixture::manifest(QStringLiteral(R"(
  <package id="docs" name="Documentation" version="1.0" default="true">
    <events>
      %1
      <run><install status="Configuring the product"><command>/bin/true</command></install></run>
    </events>
  </package>)")
                                                            .arg(copies))));
    m_fixture->product->setJobs(jobs);
    RecordingMeter meter;
    meter.setWantsStatusEvery(every);
    m_fixture->product->runInstall(&meter);
    QCOMPARE(m_fixture->product->runOutcome(), Installer::RunOutcome::Finished);
    QCOMPARE(meter.statusLines().last(), QStringLiteral("Configuring the product"));

    // Removed side by side too, in the reverse order.
    Installer uninstaller(true);
    QVERIFY(uninstaller.load(m_fixture->product->installedRecordPath()));
    uninstaller.beginUninstall();
    uninstaller.setJobs(jobs);
    RecordingMeter removalMeter;
    removalMeter.setWantsStatusEvery(every);
    uninstaller.runInstall(&removalMeter);
    QCOMPARE(uninstaller.runOutcome(), Installer::RunOutcome::Finished);

    QStringList removedNames = names;
    std::reverse(removedNames.begin(), removedNames.end());
    const std::tuple<const RecordingMeter *, QString, QStringList> runs[]
            = {{&meter, QStringLiteral("Copying"), names}, {&removalMeter, QStringLiteral("Removing"), removedNames}};
    for (const auto &[run, verb, inOrder] : runs) {
        // The files the lines name, in the order the lines came.
        const QRegularExpression fileLine(
                QStringLiteral("^%1 file .*/Demo/part\\d/(file\\d+\\.txt)\\.\\.\\.$").arg(verb));
        QStringList named;
        int folderLines = 0;
        for (const QString &line : run->statusLines()) {
            const QRegularExpressionMatch match = fileLine.match(line);
            if (match.hasMatch())
                named.append(match.captured(1));
            folderLines += line.contains(QStringLiteral(" folder "));
        }
        if (jobs == 1)
            QCOMPARE(run->statusQuestions(), 0);
        if (jobs == 1 || every == 1) {
            QCOMPARE(named, inOrder);
            continue;
        }
        QCOMPARE(named.size() + folderLines, run->statusYeses());
        QVERIFY(!named.isEmpty());
        // In the files' order, each at most once.
        int at = -1;
        for (const QString &name : named) {
            const int next = inOrder.indexOf(name, at + 1);
            QVERIFY2(next > at, qPrintable(named.join(QLatin1Char(' '))));
            at = next;
        }
    }
}

// The wizard's meter wants one line of the events performed side by side
// after each time it sent what it held, and at the start of each package,
// not more.
void tst_InstallPage::windowWantsALineForEachItSends()
{
    QVERIFY(m_fixture->load(WizardFixture::manifest(QString())));
    InstallThread thread(m_fixture->product.get());
    InstallerProgress meter(&thread);
    QVERIFY(meter.wantsStatus());
    QVERIFY(!meter.wantsStatus());
    QVERIFY(!meter.wantsStatus());
    // The line held back belongs to the package before.
    meter.beginPackage(m_fixture->product.get());
    QVERIFY(meter.wantsStatus());
    QVERIFY(!meter.wantsStatus());
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 10000);
    thread.wait();
    // What the run held leaves once the window hears that it ended.
    QCoreApplication::sendPostedEvents();
    QVERIFY(meter.wantsStatus());
    QVERIFY(!meter.wantsStatus());
}

void tst_InstallPage::longCopyBesideOthersShowsItsOwnLine_data()
{
    QTest::addColumn<int>("filesBefore");
    QTest::addColumn<bool>("firstOfItsPackage");
    QTest::addColumn<int>("slowFilesAfter");
    QTest::newRow("after a few files") << 2 << false << 0;
    QTest::newRow("after many files") << 2000 << false << 0;
    QTest::newRow("first of its package") << 2 << true << 0;
    // The other workers go on finishing files, each of which wakes the run
    // thread, for some two seconds.
    QTest::newRow("while other files go on") << 2 << false << 400;
}

// While a long copy runs beside others, holding up their reports, the
// window shows the copy's own line: not a blank line, one of a file done
// before, or one of the package before.
void tst_InstallPage::longCopyBesideOthersShowsItsOwnLine()
{
    QFETCH(int, filesBefore);
    QFETCH(bool, firstOfItsPackage);
    QFETCH(int, slowFilesAfter);
    // The folders the copies go into, beta's too, are made first.
    QString alpha = QStringLiteral("<createFolder>$(ProgramFiles)/Demo/beta</createFolder>");
    for (int folder = 0; folder < 4; ++folder)
        alpha += QStringLiteral("<createFolder>$(ProgramFiles)/Demo/alpha/%1</createFolder>").arg(folder);
    for (int i = 0; i < filesBefore; ++i) {
        const QString name = QStringLiteral("a%1.txt").arg(i);
        QVERIFY(m_fixture->writePayload("docs/" + name, "a"));
        alpha += QStringLiteral("<copyFile><source>docs/%1</source><dest>$(ProgramFiles)/Demo/alpha/%2/%1</dest>"
                                "</copyFile>")
                         .arg(name)
                         .arg(i % 4);
    }
    QVERIFY(m_fixture->load(WizardFixture::manifest(QStringLiteral(R"(
  <package id="alpha" name="Alpha" version="1.0" default="true"><events>%1</events></package>
  <package id="beta" name="Beta" version="1.0" default="true"/>)")
                                                            .arg(alpha))));
    Package *beta = findPackage(m_fixture->product.get(), QStringLiteral("beta"));
    QVERIFY(beta);
    QSemaphore reached;
    QSemaphore open;
    const QString place = installedPath("beta-archive/big.bin");
    QList<Event *> events;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("b%1.txt").arg(i);
        QVERIFY(m_fixture->writePayload("docs/" + name, "b"));
        events.append(new CopyFileEvent("docs/" + name, "$(ProgramFiles)/Demo/beta/" + name, false));
    }
    events.insert(firstOfItsPackage ? 0 : events.size(), slowCopy(place, [&reached, &open] {
                      reached.release();
                      if (!open.tryAcquire(1, 20000))
                          qFatal("The long copy was never let through");
                  }));
    // In folders one after the other, so that the run goes on handing them
    // to the workers while the long copy holds up the reports.
    for (int i = 0; i < slowFilesAfter; ++i) {
        const QString slowPlace = installedPath(QStringLiteral("beta-slow/%1/s%2").arg(i / 20).arg(i));
        events.append(slowCopy(slowPlace, [] { QThread::msleep(15); }));
    }
    for (Event *event : qAsConst(events)) {
        event->setParent(beta);
        beta->appendEvent(event);
    }
    m_fixture->product->setJobs(4);

    InstallThread thread(m_fixture->product.get());
    QSignalSpy status(&thread, &InstallThread::status);
    // Also when a check fails: the run must end before the thread goes.
    const auto finish = qScopeGuard([&] {
        open.release();
        thread.wait();
    });
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(reached.available() > 0, 20000);
    // The window's thread goes on sending while the copy is held; the
    // line comes within a few sends, long before the other files are done.
    QTRY_COMPARE_WITH_TIMEOUT(status.isEmpty() ? QString() : status.last().first().toString(),
                              QStringLiteral("install ") + place, 1000);
}

QTEST_MAIN(tst_InstallPage)
#include "tst_installpage.moc"
