// Times an install in the wizard against the same install run quietly:
// the run alone, from the moment it starts to the moment it has ended (the
// done page, in the wizard), each in a process of its own on an emptied
// system root, the two taking turns going first. The payload is 20,000
// small files in 420 folders, installed through content expansion.
//
// Usage: bench_wizard [work folder] [rounds]
// The work folder defaults to bench-data in the build folder; it is emptied
// at the start and at the end.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>

#include "benchsupport.h"
#include "files/filehandler.h"
#include "installer/installer.h"
#include "log/filelog.h"
#include "log/loghandler.h"
#include "style/flatstyle.h"
#include "wizard/installwizard.h"
#include "wizard/wizardpage.h"

namespace {

// Presses a button of the wizard as a person would, once it can be pressed.
bool press(InstallWizard &wizard, const char *name)
{
    auto *button = wizard.findChild<QPushButton *>(QLatin1String(name));
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// Ends the event loop when the widget it watches is shown.
class DoneShown : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            QApplication::quit();
        return QObject::eventFilter(watched, event);
    }
};

// In a child: loads the payload's product and runs its install the one way
// or the other, printing the seconds the run took.
int runOnce(const QString &how, const QString &payload)
{
    QApplication::setStyle(new FlatStyle);
    FileHandler fileHandler;
    const QString logPath = QDir::temp().filePath(QStringLiteral("Installer.log"));
    FileLog fileLog(logPath);
    LogHandler logHandler;
    // As the program connects them.
    QObject::connect(&logHandler, &LogHandler::message, &fileLog, &FileLog::log, Qt::DirectConnection);
    Installer product(false);
    if (!product.load(QDir(payload).filePath(QStringLiteral("installer.xml"))))
        return 1;

    QElapsedTimer timer;
    if (how == QLatin1String("quiet")) {
        timer.start();
        product.runInstall(nullptr);
    } else {
        InstallWizard wizard(&product, true);
        wizard.show();
        QApplication::processEvents();
        // The component page, then the summary, whose Next starts the run.
        // The summary shows before it is pressed, as a person sees it:
        // laying out and painting the page is not part of the run.
        if (!press(wizard, "nextButton"))
            return 1;
        QApplication::processEvents();
        if (!press(wizard, "nextButton"))
            return 1;
        // The run has ended when the done page shows. Told by the page's
        // own show event: a timer that asked every millisecond would wake
        // the window's thread a thousand times a second and slow the run
        // it measures.
        QWidget *done = wizard.findChild<QWidget *>(QStringLiteral("done"));
        if (!done)
            return 1;
        DoneShown doneShown;
        done->installEventFilter(&doneShown);
        timer.start();
        QApplication::exec();
    }
    std::printf("%.6f\n", double(timer.nsecsElapsed()) / 1e9);
    return product.runOutcome() == Installer::RunOutcome::Finished ? 0 : 1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.value(1) == QLatin1String("--run"))
        return runOnce(arguments.value(2), arguments.value(3));

    const QString work = QDir(arguments.value(1, QStringLiteral(INSTALLER_BENCH_WORK_DIR))).absolutePath();
    const int rounds = arguments.value(2, QStringLiteral("5")).toInt();
    const QString payload = work + QStringLiteral("/wizard/payload");
    QDir(work).removeRecursively();
    if (!makeSmallTree(payload + QStringLiteral("/tree")) || !writeManifest(payload)) {
        std::fprintf(stderr, "cannot generate the payload in %s\n", qPrintable(payload));
        return 1;
    }

    const QString root = work + QStringLiteral("/wizard/root");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), work + QStringLiteral("/wizard/home"));
    environment.insert(QStringLiteral("TMPDIR"), work + QStringLiteral("/wizard/tmp"));
    environment.insert(QStringLiteral("INSTALLER_SYSTEM_ROOT"), root);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), work + QStringLiteral("/wizard/runtime"));
    QDir().mkpath(work + QStringLiteral("/wizard/home"));
    QDir().mkpath(work + QStringLiteral("/wizard/tmp"));
    QDir().mkpath(work + QStringLiteral("/wizard/runtime"));
    QFile::setPermissions(work + QStringLiteral("/wizard/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    std::vector<double> quiet, wizard;
    bool failed = false;
    const auto once = [&](const QString &how, std::vector<double> &seconds) {
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        runTimed({QStringLiteral("sync")}, environment);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run"), how, payload});
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            failed = true;
        seconds.push_back(QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble());
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            once(QStringLiteral("quiet"), quiet);
            once(QStringLiteral("wizard"), wizard);
        } else {
            once(QStringLiteral("wizard"), wizard);
            once(QStringLiteral("quiet"), quiet);
        }
    }
    QDir(work).removeRecursively();

    const auto spread = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return QString::asprintf("%.3f to %.3f", values.front(), values.back());
    };
    std::printf("the run of 20,000 small files, %d rounds, medians%s\n", rounds,
                failed ? "  (A RUN FAILED: figures not valid)" : "");
    std::printf("  quiet   %7.3f s (%s)\n", median(quiet), qPrintable(spread(quiet)));
    std::printf("  wizard  %7.3f s (%s)  ratio %.2f\n", median(wizard), qPrintable(spread(wizard)),
                median(wizard) / median(quiet));
    return failed ? 1 : 0;
}
