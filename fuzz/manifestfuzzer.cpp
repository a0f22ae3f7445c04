// libFuzzer target for the package reader, which reads both the manifest and
// the record of the installed product. One input holds a manifest and,
// after a line "--record--", the record; the target starts as the program
// does: it loads the manifest (which reads the record from its place),
// computes what the wizard shows before the first click, writes the
// product and the record back as XML in memory, and loads the record as the
// uninstaller does. Nothing is installed.
//
// Everything lives in a private temporary folder made once: home, temporary
// folder, system root and payload. A load that reports an error is a normal
// outcome; only a crash, a sanitizer report, a hang or running out of
// memory is a finding.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "files/filehandler.h"
#include "installer/installer.h"
#include "manifest/manifestwriter.h"
#include "model/packageiterator.h"
#include "process/processrunner.h"

// Reading a manifest starts the programs that its variables name ("cmd")
// and the host finder. A mutated input can name any program, and the fuzzer
// may run as root: here no program starts. The program runner's start is
// replaced by one that fails at once, as for an empty program name, which
// also spares a fork of this large process per start. As a last guard, any
// other way Qt may find to start a program ends in these execv and execve,
// which fail in the forked child.
void QProcess::start(const QString &, const QStringList &, OpenMode mode)
{
    setProgram(QString());
    setArguments(QStringList());
    start(mode);
}

extern "C" int execv(const char *, char *const[])
{
    errno = EACCES;
    return -1;
}

extern "C" int execve(const char *, char *const[], char *const[])
{
    errno = EACCES;
    return -1;
}

namespace {

const QByteArray recordSeparator = QByteArrayLiteral("\n--record--\n");

struct FuzzFolders
{
    QString systemRoot;
    QString manifestPath;
};

FuzzFolders folders;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
            && file.write(bytes) == bytes.size();
}

// The demo product's payload files, so that content elements find folders
// and files to expand.
void copyPayload(const QString &from, const QString &to)
{
    QDirIterator entries(from, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString source = entries.next();
        const QString destination = QDir(to).filePath(QDir(from).relativeFilePath(source));
        QDir().mkpath(QFileInfo(destination).absolutePath());
        QFile::copy(source, destination);
    }
}

// The toolkit's warnings (reading a program's output that never started,
// for one) would flood the fuzzer's report; a fatal message still aborts.
void dropWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

[[noreturn]] void giveUp(const char *reason)
{
    fprintf(stderr, "manifest_fuzzer: %s\n", reason);
    abort();
}

// The folders are fixed before anything asks for them: the platform
// folders are computed once, at the first load.
void setUpFolders()
{
    static QTemporaryDir base(QDir(QDir::tempPath()).filePath(QStringLiteral("installer-fuzz-XXXXXX")));
    if (!base.isValid())
        giveUp("cannot make a temporary folder");
    const QDir dir(base.path());
    for (const char *name : {"home", "tmp", "root", "payload"}) {
        if (!dir.mkpath(QLatin1String(name)))
            giveUp("cannot make the folders in the temporary folder");
    }
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("tmp"))));
    qputenv("INSTALLER_SYSTEM_ROOT", QFile::encodeName(dir.filePath(QStringLiteral("root"))));
    folders.systemRoot = dir.filePath(QStringLiteral("root"));
    folders.manifestPath = dir.filePath(QStringLiteral("payload/installer.xml"));
    copyPayload(QStringLiteral(INSTALLER_FUZZ_PAYLOAD), dir.filePath(QStringLiteral("payload")));
}

// Puts the record where loading the manifest looks for it. That place
// depends on the company and product id that the manifest names, so the
// manifest is read once without the record first. A place outside the
// system root (an id with "..") gets no record: nothing real is touched.
QString placeRecord(const QByteArray &record)
{
    Installer probe(true);
    try {
        probe.load(folders.manifestPath);
    } catch (const QString &) {
    }
    const QString path = QDir::cleanPath(probe.installedRecordPath());
    if (!path.startsWith(folders.systemRoot + QLatin1Char('/')) || !writeFile(path, record))
        return QString();
    return path;
}

// What the component page and the summary page compute before the user
// clicks: the selection, what needs what, the size, and the packages a run
// would install or remove.
void computeWizardPages(Installer &product)
{
    const std::function<void(Package *)> showPackage = [&](Package *package) {
        if (!package->isSupported() || !package->isVisible())
            return;
        for (const QString &id : package->dependents()) {
            if (const Package *dependent = findPackage(&product, id))
                dependent->isEnabled();
        }
        for (Package *child : package->children())
            showPackage(child);
    };
    if (product.isUninstallMode()) {
        for (Package *package : installedPackages(&product))
            showPackage(package);
    } else {
        for (Package *package : product.children())
            showPackage(package);
        totalInstallSize(&product);
    }
    for (const Package *package : product.runPackages()) {
        package->isEnabled();
        package->hasInstallActions();
        package->hasRemoveActions();
    }
}

void startInstaller()
{
    Installer product(false);
    try {
        if (!product.load(folders.manifestPath))
            return;
    } catch (const QString &) {
        return;
    }
    computeWizardPages(product);
    product.manifestXml();
    if (const Product *record = product.installedProduct())
        manifestXml(*record);
}

void startUninstaller(const QString &recordPath)
{
    Installer product(true);
    try {
        if (!product.load(recordPath))
            return;
    } catch (const QString &) {
        return;
    }
    product.beginUninstall();
    computeWizardPages(product);
    product.manifestXml();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setUpFolders();
    qInstallMessageHandler(dropWarnings);
    // The loader asks the application for its path; the file handler gives
    // sizes, and in a dry run changes nothing.
    new QCoreApplication(*argc, *argv);
    static FileHandler fileHandler;
    fileHandler.setDryRun(true);
    if (runProcess(QStringLiteral("/bin/true"), {}).finished)
        giveUp("programs still start: the fuzzer would run whatever an input names");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const int separator = input.indexOf(recordSeparator);

    QDir(folders.systemRoot).removeRecursively();
    QDir().mkpath(folders.systemRoot);
    if (!writeFile(folders.manifestPath, separator < 0 ? input : input.left(separator)))
        giveUp("cannot write the manifest");
    const QString recordPath = separator < 0 ? QString() : placeRecord(input.mid(separator + recordSeparator.size()));

    startInstaller();
    if (!recordPath.isEmpty())
        startUninstaller(recordPath);
    return 0;
}
