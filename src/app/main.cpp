#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>

#include "app/administrator.h"
#include "app/commandline.h"
#include "files/filehandler.h"
#include "log/filelog.h"
#include "log/loghandler.h"
#include "log/messagehandler.h"
#include "platform/platform.h"
#include "product/installer.h"
#include "style/flatstyle.h"
#include "wizard/installwizard.h"

static void setUpToolkit()
{
    // The privileged copy runs with an effective user other than the real one.
    QCoreApplication::setSetuidAllowed(true);
    // Only the toolkit's own plug-ins, never ones picked up from the
    // environment or the current folder: we run as root.
    QCoreApplication::setLibraryPaths({QLibraryInfo::location(QLibraryInfo::PluginsPath)});
    QCoreApplication::setApplicationName(QStringLiteral("Installer"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("com.korvanel"));
    QApplication::setDesktopSettingsAware(false);
}

static QString logFilePath(bool debug)
{
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).baseName()
            + QStringLiteral(".log");
    return QDir(debug ? QDir::homePath() : QDir::tempPath()).filePath(fileName);
}

// A manifest that cannot be read is shown to the user; an unattended run has
// nobody to close a message box, so it reports on standard error and the log.
static void reportLoadError(const QString &message, bool quiet, FileLog &fileLog)
{
    if (quiet) {
        fputs(qPrintable(message + QLatin1Char('\n')), stderr);
        fileLog.log(message);
        return;
    }
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message, QMessageBox::Ok);
}

int main(int argc, char **argv)
{
    const CommandLine options = parseCommandLine(commandLineWords(argc, argv));
    if (!options.debug && !ensureAdministrator(argc, argv))
        return 0;

    qInstallMessageHandler(messageHandler);
    // A quiet install shows nothing, so it must also run where there is no
    // display at all (a server, a remote shell): the toolkit would abort for
    // want of its platform plug-in.
    if (options.quiet && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    setUpToolkit();
    QApplication application(argc, argv);
    // Installed once the application exists: before it, the toolkit keeps the
    // style's application palette but drops its per-class palettes.
    QApplication::setStyle(new FlatStyle);
    activateApplication(QString::fromLocal8Bit(argv[0]));

    FileHandler fileHandler;
    fileHandler.setDryRun(options.debug);

    const QString applicationFolder = FileHandler::bundleFolderPath(QCoreApplication::applicationDirPath());
    const QString payloadFolder = options.payloadFolder.isEmpty()
            ? QDir(applicationFolder).filePath(QStringLiteral("payload"))
            : options.payloadFolder;

    FileLog fileLog(logFilePath(options.debug));
    LogHandler logHandler;
    // Lines from the install thread are queued, so the file is written only
    // on this thread; lines logged here go straight in. Queuing those too
    // would cost a wake-up of the event loop per line and hold every line of
    // a quiet run in memory until its end.
    QObject::connect(&logHandler, &LogHandler::message, &fileLog, &FileLog::log, Qt::AutoConnection);

    const QString manifestFile = options.manifestFile.isEmpty()
            ? QDir(payloadFolder).filePath(QStringLiteral("installer.xml"))
            : options.manifestFile;
    if (!QFile::exists(manifestFile))
        return 0;

    auto product = std::make_unique<Installer>(options.uninstall);
    product->setDebugMode(options.debug);
    product->setNoRedist(options.noRedist);
    product->setDestRoot(options.destRoot);

    try {
        if (!product->load(manifestFile))
            throw QCoreApplication::translate("Installer", "Could not open %1").arg(manifestFile);
        QApplication::setWindowIcon(QIcon(product->expandVariables(QStringLiteral("$(Resources)/icon.png"), false)));
        if (options.generate) {
            product->writeManifest(manifestFile + QStringLiteral(".out"));
            return 0;
        }
        fileLog.log(QStringLiteral("Installer: %1 %2").arg(product->name(), formatVersion(product->effectiveVersion())));
    } catch (const QString &message) {
        // Whatever was read before the error is not the whole product, nor
        // the whole record: acting on it would install or remove the wrong
        // things.
        reportLoadError(message, options.quiet, fileLog);
        return 0;
    }

    if (options.uninstall)
        product->beginUninstall();

    if (options.quiet) {
        product->runInstall(nullptr);
    } else {
        InstallWizard wizard(product.get(), options.agree);
        wizard.exec();
    }
    return 0;
}
