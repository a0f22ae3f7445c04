#include "filelog.h"

#include <cerrno>

#include <QCoreApplication>
#include <QEvent>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool isOurPlainFile(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == geteuid();
}

int openFreshLogFile(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(nativePath.constData(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;

        // Something is already there: reuse it only if it is our own file,
        // checked on the opened descriptor so that a swap in between is seen.
        fd = ::open(nativePath.constData(), flags | O_NONBLOCK);
        struct stat info;
        if (fd >= 0 && ::fstat(fd, &info) == 0 && isOurPlainFile(info) && ::ftruncate(fd, 0) == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (fd >= 0)
            ::close(fd);
        if (::unlink(nativePath.constData()) != 0 && errno != ENOENT)
            return -1;
    }
    return -1;
}

FileLog::FileLog(const QString &path)
{
    const int fd = openFreshLogFile(path);
    if (fd >= 0)
        m_file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle);
    m_stream = std::make_unique<QTextStream>(&m_file);
    // UTF-8 whatever the locale says, as on the platform we model.
    m_stream->setCodec("UTF-8");
    m_flusher = std::thread([this] { flushPeriodically(); });
}

FileLog::~FileLog()
{
    // Lines still queued for us, by a connection that queues them, belong in
    // the file.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_flusher.join();
    writeHeldLines();
    m_stream->flush();
    m_stream.reset();
    m_file.close();
}

void FileLog::flushPeriodically()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ending) {
        m_wake.wait_for(lock, std::chrono::milliseconds(500));
        if (m_unflushed) {
            m_stream->flush();
            m_unflushed = false;
        }
    }
}

void FileLog::holdLines()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = true;
}

void FileLog::writeFirst(const QString &line)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        *m_stream << line << '\n';
        m_unflushed = true;
    }
    writeHeldLines();
}

void FileLog::writeHeldLines()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = false;
    for (const QString &held : qAsConst(m_held))
        *m_stream << held << '\n';
    m_held.clear();
    m_unflushed = true;
}

void FileLog::log(const QString &msg)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_holding) {
        m_held.append(msg);
        return;
    }
    *m_stream << msg << '\n';
    m_unflushed = true;
}
