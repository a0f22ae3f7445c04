#include <cstdio>
#include <memory>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>

#include "app/administrator.h"
#include "app/cancelsignals.h"
#include "app/commandline.h"
#include "app/exitstatus.h"
#include "app/terminalprogress.h"
#include "app/translations.h"
#include "files/filehandler.h"
#include "installer/installer.h"
#include "installer/runsummary.h"
#include "log/filelog.h"
#include "log/loghandler.h"
#include "log/logtext.h"
#include "log/messagehandler.h"
#include "model/packageiterator.h"
#include "platform/platform.h"
#include "record/runlock.h"
#include "style/flatstyle.h"
#include "wizard/installwizard.h"

static const char programVersion[] = "1.0";
// A product with more packages or events than this is not taken apart at
// the end (see main).
static const int largeProductObjects = 10000;

static void setUpToolkit()
{
    // The privileged copy runs with an effective user other than the real one.
    QCoreApplication::setSetuidAllowed(true);
    // Only the toolkit's own plug-ins, never ones picked up from the
    // environment or the current folder: we run as root.
    QCoreApplication::setLibraryPaths({QLibraryInfo::location(QLibraryInfo::PluginsPath)});
    QCoreApplication::setApplicationName(QStringLiteral("Installer"));
    QCoreApplication::setApplicationVersion(QLatin1String(programVersion));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("com.korvanel"));
    QApplication::setDesktopSettingsAware(false);
}

static QString logFilePath(bool debug)
{
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).baseName() + QStringLiteral(".log");
    return QDir(debug ? QDir::homePath() : QDir::tempPath()).filePath(fileName);
}

// A manifest that cannot be read is logged, and shown to the user; an
// unattended run has nobody to close a message box, so it reports on
// standard error instead.
static void reportLoadError(const QString &message, bool quiet, FileLog &fileLog)
{
    fileLog.writeHeldLines();
    // Its line breaks are meant: what came from outside was made one line
    // where the message was put together.
    for (const QString &line : message.split(QLatin1Char('\n')))
        fileLog.log(line);
    if (quiet) {
        fputs(qPrintable(message + QLatin1Char('\n')), stderr);
        return;
    }
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message, QMessageBox::Ok);
}

// The last line of the log, and in quiet mode of standard error, when a
// run did not end with everything done, or when the log is not where it is
// looked for: a script's log shows why, and where it is.
static int endRun(ExitStatus status, bool quiet, FileLog &fileLog, const QString &wantedLogPath)
{
    const QString logPath = oneLogLine(fileLog.path());
    QString ending;
    if (status == ExitStatus::Failed) {
        const int failures = LogHandler::instance() ? LogHandler::instance()->failures() : 0;
        ending = failures == 1
                ? QCoreApplication::translate("Installer", "1 failure; see %1").arg(logPath)
                : QCoreApplication::translate("Installer", "%1 failures; see %2").arg(failures).arg(logPath);
    } else if (status == ExitStatus::Unreadable || status == ExitStatus::AnotherRun) {
        ending = QCoreApplication::translate("Installer", "Nothing was changed; see %1").arg(logPath);
    } else if (status == ExitStatus::Cancelled) {
        ending = QCoreApplication::translate("Installer", "Cancelled; see %1").arg(logPath);
    } else if (fileLog.path() != wantedLogPath) {
        ending = QCoreApplication::translate("Installer", "Done; see %1").arg(logPath);
    }
    if (!ending.isEmpty()) {
        fileLog.log(ending);
        if (quiet)
            fputs(qPrintable(ending + QLatin1Char('\n')), stderr);
    }
    return int(status);
}

// Whether the product, with the record it keeps, has more than
// `largeProductObjects` packages or events.
static bool isLarge(Installer &product)
{
    class Counter : public PackageIterator
    {
    public:
        bool visit(Package *package) override
        {
            objects += 1 + package->events().size();
            return objects <= largeProductObjects;
        }
        int objects = 0;
    } counter;
    counter.iterate(&product);
    if (Product *record = product.installedProduct())
        counter.iterate(record);
    return counter.objects > largeProductObjects;
}

int main(int argc, char **argv)
{
    // Before anything else: a signal that comes while the libraries and
    // the command line are set up cancels, as one during the run does.
    CancelSignals::catchFromStart();
    const CommandLine options = parseCommandLine(commandLineWords(argc, argv));
    if (!options.relaunchMark.isEmpty())
        leaveRelaunchMark(options.relaunchMark);
    // Answered at once: no rights, no display, nothing read.
    if (options.help || options.version) {
        if (options.help)
            fputs(qPrintable(usageText()), stdout);
        else
            printf("Installer %s\n", programVersion);
        return int(ExitStatus::Done);
    }
    if (!options.usageError.isEmpty()) {
        fputs(qPrintable(options.usageError + QLatin1Char('\n')), stderr);
        return int(ExitStatus::Unreadable);
    }
    if (CancelSignals::wasCaught())
        return int(ExitStatus::Cancelled);
    int relaunchStatus = 0;
    if (!options.debug && !ensureAdministrator(argc, argv, relaunchStatus))
        return relaunchStatus;

    qInstallMessageHandler(messageHandler);
    // Commands that a quiet install runs where there is no display (a
    // server, a remote shell) may be programs of this toolkit too: they get
    // the platform that needs none, as they always did.
    if (options.quiet && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    setUpToolkit();
    // A quiet run shows nothing, so it needs no display, no platform plug-in
    // and no fonts: it runs where there is no display at all (a server, a
    // remote shell), and starts and ends without loading what a window needs.
    std::unique_ptr<QCoreApplication> application;
    if (options.quiet) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        application = std::make_unique<QApplication>(argc, argv);
        // Installed once the application exists: before it, the toolkit
        // keeps the style's application palette but drops its per-class
        // palettes.
        QApplication::setStyle(new FlatStyle);
        activateApplication(QString::fromLocal8Bit(argv[0]));
    }
    // A quiet run speaks to scripts, which read its last line and its log
    // in the words they were written in, unless a language is asked for.
    if (!options.quiet || !options.language.isEmpty())
        loadTranslations(options.language);

    FileHandler fileHandler;
    fileHandler.setDryRun(options.debug);

    // A window open when a cancelling signal comes is closed: a message box
    // at once, the wizard as soon as no run holds it open.
    CancelSignals cancelSignals;
    QTimer windowCloser;
    windowCloser.setInterval(100);
    const auto closeWindow = [quiet = options.quiet] {
        if (QWidget *window = quiet ? nullptr : QApplication::activeModalWidget())
            window->close();
    };
    QObject::connect(&windowCloser, &QTimer::timeout, closeWindow);
    QObject::connect(&cancelSignals, &CancelSignals::caught, [&windowCloser, closeWindow] {
        closeWindow();
        windowCloser.start();
    });

    const QString applicationFolder = FileHandler::bundleFolderPath(QCoreApplication::applicationDirPath());
    const QString payloadFolder = options.payloadFolder.isEmpty()
            ? QDir(applicationFolder).filePath(QStringLiteral("payload"))
            : options.payloadFolder;

    const QString logPath = logFilePath(options.debug);
    FileLog fileLog(logPath);
    // A run as root that leaves no trace is not one to start. Something
    // that is not ours at the log's path (another user's folder in a shared
    // temporary folder) sends the log beside it instead, and that is said.
    if (!fileLog.isOpen()) {
        fputs(qPrintable(QCoreApplication::translate("Installer", "Could not write the log %1 or one beside it: %2")
                                 .arg(oneLogLine(logPath), fileLog.openError())
                         + QLatin1Char('\n')),
              stderr);
        return int(ExitStatus::Failed);
    }
    if (fileLog.path() != logPath) {
        fputs(qPrintable(QCoreApplication::translate("Installer", "Could not write the log %1 (%2); writing it to %3")
                                 .arg(oneLogLine(logPath), fileLog.openError(), oneLogLine(fileLog.path()))
                         + QLatin1Char('\n')),
              stderr);
    }
    // What the finders log while the manifest is read follows the line
    // that names the product.
    fileLog.holdLines();
    LogHandler logHandler;
    // Every line goes straight into the log's buffer, under its lock, from
    // whichever thread logs it. Queuing the install thread's lines to this
    // thread cost an event and a wake-up of the wizard's event loop per
    // line, which made a run of many files in the wizard twice as long.
    QObject::connect(&logHandler, &LogHandler::message, &fileLog, &FileLog::log, Qt::DirectConnection);

    const QString manifestFile = options.manifestFile.isEmpty()
            ? QDir(payloadFolder).filePath(QStringLiteral("installer.xml"))
            : options.manifestFile;
    // Without a payload there is nothing to do; a manifest named on the
    // command line that is not there is an error a script must see.
    if (!QFile::exists(manifestFile)) {
        if (options.manifestFile.isEmpty())
            return int(CancelSignals::wasCaught() ? ExitStatus::Cancelled : ExitStatus::Done);
        reportLoadError(QCoreApplication::translate("Installer", "Could not open %1").arg(oneLogLine(manifestFile)),
                        options.quiet, fileLog);
        return endRun(ExitStatus::Unreadable, options.quiet, fileLog, logPath);
    }

    // Declared before the product: the lock is let go of after the product
    // is taken apart, when the program has nothing more to change.
    RunLock runLock;
    std::unique_ptr<Installer> product;
    const auto unwatch = qScopeGuard([&cancelSignals] { cancelSignals.watch(nullptr); });
    const auto loadProduct = [&] {
        // A signal must not reach the product that a new read replaces.
        cancelSignals.watch(nullptr);
        product = std::make_unique<Installer>(options.uninstall);
        cancelSignals.watch(product.get());
        product->setDebugMode(options.debug);
        product->setNoRedist(options.noRedist);
        product->setJobs(options.jobs);
        product->setKeepPartial(options.keepPartial);
        return product->load(manifestFile, &runLock);
    };

    try {
        // An uninstall reads its record before it can know whose lock to
        // wait for: when another run replaced the record meanwhile, the
        // record as it now stands is read again.
        bool loaded = false;
        for (int reads = 1;; ++reads) {
            try {
                loaded = loadProduct();
                break;
            } catch (const RecordReplacedWhileWaiting &) {
                if (reads == 3)
                    throw QCoreApplication::translate("Installer", "The record kept changing while it was read.");
            }
        }
        if (!loaded)
            throw QCoreApplication::translate("Installer", "Could not open %1").arg(oneLogLine(manifestFile));
        if (!options.quiet)
            QApplication::setWindowIcon(
                    QIcon(product->expandVariables(QStringLiteral("$(Resources)/icon.png"), false)));
        if (options.generate) {
            const bool written = product->writeManifest(manifestFile + QStringLiteral(".out"));
            return int(written ? ExitStatus::Done : ExitStatus::Failed);
        }
        fileLog.writeFirst(
                QStringLiteral("Installer: %1 %2").arg(product->name(), formatVersion(product->effectiveVersion())));
    } catch (const QString &message) {
        // Whatever was read before the error is not the whole product, nor
        // the whole record: acting on it would install or remove the wrong
        // things.
        reportLoadError(message, options.quiet, fileLog);
        return endRun(ExitStatus::Unreadable, options.quiet, fileLog, logPath);
    } catch (const RunInProgress &busy) {
        reportLoadError(busy.message, options.quiet, fileLog);
        return endRun(ExitStatus::AnotherRun, options.quiet, fileLog, logPath);
    } catch (const CancelledWhileWaiting &) {
        fileLog.writeHeldLines();
        return endRun(ExitStatus::Cancelled, options.quiet, fileLog, logPath);
    }

    if (options.uninstall)
        product->beginUninstall();
    else if (options.repair)
        product->selectForRepair();

    bool wizardFinished = false;
    if (options.quiet) {
        std::unique_ptr<TerminalProgress> progress;
        if (::isatty(fileno(stderr)))
            progress = std::make_unique<TerminalProgress>(stderr);
        product->runInstall(progress.get());
    } else {
        InstallWizard wizard(product.get(), options.agree);
        wizardFinished = wizard.exec() == QDialog::Accepted;
    }

    const ExitStatus status = runExitStatus(product->runOutcome(), wizardFinished, CancelSignals::wasCaught(),
                                            LogHandler::instance()->failures());
    // Said before the last line, which names the log: the wizard's done
    // page says the same.
    if (product->runRolledBack()) {
        const QString sentence
                = rolledBackSentence(product->runWasUpdate(), product->runOutcome() == Installer::RunOutcome::Cancelled,
                                     product->runRolledBackWhole());
        fileLog.log(sentence);
        if (options.quiet)
            fputs(qPrintable(sentence + QLatin1Char('\n')), stderr);
    }
    // A product of many packages or files takes long to take apart, object
    // by object, only for the process to end: its memory goes back with the
    // process instead. Small ones are freed, so that leak checks see them.
    if (isLarge(*product))
        static_cast<void>(product.release());
    return endRun(status, options.quiet, fileLog, logPath);
}
