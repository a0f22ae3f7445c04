/*
 * Keeps the state that file changes of a run share: which handler a thread uses, which folders
 * stay open, and which folders the run made. Changes reach an entry through its open parent folder
 * and its name, and a kept folder that has gone stale is dropped and opened once more. A worker
 * starts from the settings of the handler that made it, works under a thread scope, and is merged
 * back by adoptWork.
 */
#include "filehandler.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "files/nofollowentries.h"
#include "log/loghandler.h"

static FileHandler *s_instance = nullptr;
static thread_local FileHandler *t_threadInstance = nullptr;

FileHandler::FileHandler()
{
    s_instance = this;
    readCreationMask();
}

// The folder copy count is not taken over: it starts at 0, so adding it in adoptWork counts each
// copy once. The set-aside object is shared, not duplicated.
FileHandler::FileHandler(const FileHandler &shared, WorkerTag)
    : m_placedByProduct(shared.m_placedByProduct)
    , m_placedByRun(shared.m_placedByRun)
    , m_setAside(shared.m_setAside)
    , m_madeFolders(shared.m_madeFolders)
    , m_dryRun(shared.m_dryRun)
{
}

FileHandler *FileHandler::instance()
{
    return t_threadInstance ? t_threadInstance : s_instance;
}

std::unique_ptr<FileHandler> FileHandler::forWorker() const
{
    // std::make_unique could not reach the private constructor.
    return std::unique_ptr<FileHandler>(new FileHandler(*this, WorkerTag()));
}

// Takes no lock, so the worker must have finished its changes before this is called.
void FileHandler::adoptWork(const FileHandler &worker)
{
    m_madeFolders.unite(worker.m_madeFolders);
    m_folderCopies += worker.m_folderCopies;
    m_folders.adoptFileSystems(worker.m_folders);
    // Folders it changed may be gone or moved: look them up afresh.
    forgetFolders();
}

// The handler is not owned and must outlive the scope. Scopes nest, as each puts back the one
// before it.
FileHandler::ThreadScope::ThreadScope(FileHandler *handler)
    : m_previous(t_threadInstance)
{
    t_threadInstance = handler;
}

FileHandler::ThreadScope::~ThreadScope()
{
    t_threadInstance = m_previous;
}

QString FileHandler::bundleFolderPath(const QString &path)
{
    QString folder = path;
    // For /Applications/A.app/Contents/MacOS/A the steps give MacOS, then Contents, then
    // /Applications/A.app.
    for (int level = 0; level < 3; ++level)
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

bool FileHandler::syncChanges()
{
    return m_dryRun || m_folders.syncFileSystems();
}

bool FileHandler::exists(const QString &path) const
{
    return m_dryRun || QFile::exists(path);
}

bool FileHandler::isFolder(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

int FileHandler::openFolderOf(const QString &path, QString &name)
{
    QString folder;
    splitEntryPath(QDir::cleanPath(path), folder, name);
    return m_folders.open(folder);
}

void FileHandler::forgetFolders()
{
    m_folders.forget();
    m_sources.forget();
}

bool FileHandler::reopenedStaleFolder(const QString &path, QString &name, int &folder)
{
    // errno must still be that of the failed change, so callers make no other system call in
    // between.
    if (errno != ENOENT || !m_folders.servedKeptFolder())
        return false;
    forgetFolders();
    folder = openFolderOf(path, name);
    return folder >= 0;
}

void FileHandler::noteMade(int folder, const QByteArray &name)
{
    struct stat status;
    if (m_setAside && ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        m_setAside->noteMade(status);
}

void FileHandler::createFolder(const QString &path, bool asUser)
{
    logLine(QStringLiteral("FH_CREATE_FOLDER: %1").arg(path));
    if (m_dryRun)
        return;

    // A standard folder is the machine's: one that is there, as a folder or
    // as a link to one, stays as it is.
    QString name;
    const int folder = openFolderOf(path, name);
    const bool standard = m_folders.isStandardFolderOrAbove(path);
    if (standard && QFileInfo(path).isDir())
        return;
    struct stat status;
    // When the parent is not there yet, `folder` is negative and this check is skipped; the create
    // call below then deals with the whole path.
    if (folder >= 0 && ::fstatat(folder, QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(status.st_mode))
            return;
        // A link where the folder goes is replaced; anything else stays
        // and the folder is not made.
        if (!S_ISLNK(status.st_mode) || standard)
            throw QStringLiteral("Could not create directory");
        m_sources.forget();
        if (removeOrSetAside({folder, QFile::encodeName(name)}, path) == Removal::Failed)
            throw QStringLiteral("Could not create directory");
    }
    if (m_folders.create(path, asUser) < 0)
        throw QStringLiteral("Could not create directory");
    // Only a folder made here is noted, not one found above, so closeToOthers still checks the
    // latter.
    m_madeFolders.insert(QDir::cleanPath(path));
}

void FileHandler::closeToOthers(const QString &path)
{
    // Made here, it has its mode already; a folder many events make sure
    // of (the one holding every package's folder) is looked at once.
    const QString folderPath = QDir::cleanPath(path);
    if (m_madeFolders.contains(folderPath) || m_checkedFolders.contains(folderPath))
        return;
    // Noted before the checks below, so a path that fails one of them is not tried again either.
    m_checkedFolders.insert(folderPath);
    if (m_folders.isStandardFolderOrAbove(path))
        return;
    QString name;
    const int parent = openFolderOf(path, name);
    if (parent < 0 || name.isEmpty())
        return;
    // The owner and mode are read from the open folder and changed through it, so a rename in
    // between cannot redirect the change. A link fails to open and is left alone.
    const int folder
            = ::openat(parent, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    struct stat status;
    if (::fstat(folder, &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & othersWriteBits) != 0) {
        logLine(QStringLiteral("FH_CLOSE_TO_OTHERS: %1").arg(path));
        if (!m_dryRun)
            removeOthersWrite(folder, status);
    }
    ::close(folder);
}
