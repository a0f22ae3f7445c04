#include "sourcefolder.h"

#include <cerrno>
#include <cstring>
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
    // The name is the end of the path, read in place.
    const char *name = path.constData() + slash + 1;
    // Only a plain name is opened in the folder: "." or ".." would not name
    // what the whole path names once the folder is reached through a link.
    if (slash <= 0 || *name == '\0' || qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
        return ::open(path.constData(), sourceFlags);
    const bool kept = m_fd >= 0 && m_path.size() == slash
            && std::memcmp(m_path.constData(), path.constData(), size_t(slash)) == 0;
    if (!kept) {
        forget();
        const QByteArray folder = path.left(slash);
        m_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return ::open(path.constData(), sourceFlags);
        m_path = folder;
    }
    const int fd = ::openat(m_fd, name, sourceFlags);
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
