/*
 * Removes and lists entries relative to an open folder descriptor, so that a link is handled as
 * itself. emptyFolder descends by passing its own descriptor on in each inner EntryAt, and leaves
 * the removal of files to the caller's function.
 */
#include "nofollowentries.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <QPair>

bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

Removal removeEntry(const EntryAt &entry)
{
    // Without AT_REMOVEDIR a folder is refused here, which gives Failed.
    if (::unlinkat(entry.folder, entry.cname(), 0) == 0)
        return Removal::Removed;
    return isMissing(errno) ? Removal::Missing : Removal::Failed;
}

bool forEachEntry(const EntryAt &entry, const std::function<bool(int listed, const struct dirent &child)> &visit)
{
    const int fd = ::openat(entry.folder, entry.cname(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!listing) {
        // fdopendir takes over the descriptor only when it succeeds; after that closedir closes
        // it.
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    while (const struct dirent *child = ::readdir(listing)) {
        const bool dots = child->d_name[0] == '.'
                && (child->d_name[1] == '\0' || (child->d_name[1] == '.' && child->d_name[2] == '\0'));
        if (!dots && !visit(::dirfd(listing), *child))
            break;
    }
    ::closedir(listing);
    // Also true for an empty folder and when `visit` stopped early.
    return true;
}

namespace {

bool isVisibleName(const char *name)
{
    return name[0] != '.';
}

} // namespace

void emptyFolder(const EntryAt &entry, const QString &path, HiddenEntries hidden,
                 const std::function<void(const EntryAt &file, const QString &filePath)> &removeFile)
{
    const int fd = ::openat(entry.folder, entry.cname(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    // In name order, so that what the caller keeps is logged the same way
    // each time.
    QList<QPair<QString, bool>> children;
    // The names are collected before anything is removed, as readdir need not give a steady
    // listing of a folder that changes meanwhile.
    while (const struct dirent *child = ::readdir(listing)) {
        const bool dots = child->d_name[0] == '.'
                && (child->d_name[1] == '\0' || (child->d_name[1] == '.' && child->d_name[2] == '\0'));
        if (dots || (hidden == HiddenEntries::Spared && !isVisibleName(child->d_name)))
            continue;
        bool isFolder = child->d_type == DT_DIR;
        // Some file systems do not report the type, so it is looked up, without following a link.
        if (child->d_type == DT_UNKNOWN) {
            struct stat status;
            isFolder = ::fstatat(fd, child->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        children.append({QFile::decodeName(child->d_name), isFolder});
    }
    std::sort(children.begin(), children.end(),
              [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    for (const auto &child : qAsConst(children)) {
        // `fd` belongs to `listing`, so closedir has to wait until the last child is done.
        const EntryAt inner{fd, QFile::encodeName(child.first)};
        const QString innerPath = path + QLatin1Char('/') + child.first;
        if (child.second) {
            // The unlinkat after this removes only an empty folder: if `sub` holds `.x` and `a`
            // and hidden entries are spared, `a` goes to `removeFile`, while `.x` and `sub` stay.
            emptyFolder(inner, innerPath, hidden, removeFile);
            ::unlinkat(fd, inner.cname(), AT_REMOVEDIR);
        } else {
            removeFile(inner, innerPath);
        }
    }
    ::closedir(listing);
}
