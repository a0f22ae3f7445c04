#include "sourcefolder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

static const int sourceFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

SourceFolder::~SourceFolder()
{
    forget();
}

int SourceFolder::open(const QString &source)
{
    const QByteArray path = QFile::encodeName(source);
    const int slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    // Only a plain name is opened in the folder: "." or ".." would not name
    // what the whole path names once the folder is reached through a link.
    if (slash <= 0 || name.isEmpty() || name == "." || name == "..")
        return ::open(path.constData(), sourceFlags);
    const QByteArray folder = path.left(slash);
    const bool kept = m_fd >= 0 && folder == m_path;
    if (!kept) {
        forget();
        m_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return ::open(path.constData(), sourceFlags);
        m_path = folder;
    }
    const int fd = ::openat(m_fd, name.constData(), sourceFlags);
    // The kept folder may have been removed or moved since: its path tells.
    if (fd < 0 && kept && (errno == ENOENT || errno == ENOTDIR)) {
        forget();
        return open(source);
    }
    return fd;
}

void SourceFolder::forget()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}
