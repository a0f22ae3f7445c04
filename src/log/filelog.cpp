#include "filelog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTextStream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/logtext.h"

static bool isOurPlainFile(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == geteuid();
}

// Marks the open log as written by this process until it ends (the kernel
// lets go of the lock then, also after a kill); false when another process
// holds it.
static bool holdAsWriter(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno != EWOULDBLOCK;
    }
    return true;
}

int openFreshLogFile(const QString &path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Only we write it, whatever the umask says: root's log is read by
        // scripts that trust its lines.
        int fd = ::open(nativePath.constData(), flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            holdAsWriter(fd);
            return fd;
        }
        if (errno != EEXIST)
            return -1;

        // Something is already there: reuse it only if it is our own file,
        // checked on the opened descriptor so that a swap in between is seen.
        fd = ::open(nativePath.constData(), flags | O_NONBLOCK);
        struct stat info;
        if (fd >= 0 && ::fstat(fd, &info) == 0 && isOurPlainFile(info)) {
            // Another run, still going, writes it: its log is not ours to
            // empty.
            if (!holdAsWriter(fd)) {
                ::close(fd);
                errno = EBUSY;
                return -1;
            }
            if (::ftruncate(fd, 0) == 0) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
        }
        if (fd >= 0)
            ::close(fd);
        if (::unlink(nativePath.constData()) != 0 && errno != ENOENT)
            return -1;
    }
    return -1;
}

// A name of our own beside `path` when something we may not replace stands
// there (a folder, another user's file in a sticky folder): "<base>-<pid>.log",
// else one with a random part, each made only when no entry has that name.
static int openLogBeside(const QString &path, QString &usedPath)
{
    const QFileInfo wanted(path);
    const QString stem = wanted.completeBaseName() + QLatin1Char('-') + QString::number(::getpid());
    const QString suffix = QLatin1Char('.') + wanted.suffix();
    const QString byPid = wanted.dir().filePath(stem + suffix);
    const int fd
            = ::open(QFile::encodeName(byPid).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        holdAsWriter(fd);
        usedPath = byPid;
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    QByteArray pattern = QFile::encodeName(wanted.dir().filePath(stem + QStringLiteral("-XXXXXX") + suffix));
    const int random = ::mkostemps(pattern.data(), int(QFile::encodeName(suffix).size()), O_CLOEXEC);
    if (random < 0)
        return -1;
    ::fchmod(random, 0644);
    holdAsWriter(random);
    usedPath = QFile::decodeName(pattern);
    return random;
}

FileLog::FileLog(const QString &path)
    : m_path(path)
{
    int fd = openFreshLogFile(path);
    if (fd < 0) {
        m_openError = errno == EBUSY ? QCoreApplication::translate("Installer", "another run is writing it")
                                     : QString::fromLocal8Bit(std::strerror(errno));
        fd = openLogBeside(path, m_path);
        if (fd < 0)
            m_path.clear();
    }
    if (fd >= 0)
        m_file.open(fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle);
    else
        m_openError = QString::fromLocal8Bit(std::strerror(errno));
    m_stream = std::make_unique<QTextStream>(&m_file);
    // UTF-8 whatever the locale says, as on the platform we model.
    m_stream->setCodec("UTF-8");
    // Without the thread (the system starts no more), lines reach the file
    // one by one.
    try {
        m_flusher = std::thread([this] { flushPeriodically(); });
    } catch (const std::system_error &) {
        m_flushEachLine = true;
    }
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
    if (m_flusher.joinable())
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
        write(line);
    }
    writeHeldLines();
}

void FileLog::writeHeldLines()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = false;
    for (const QString &held : qAsConst(m_held))
        write(held);
    m_held.clear();
}

void FileLog::log(const QString &msg)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_holding) {
        m_held.append(msg);
        return;
    }
    write(msg);
}

void FileLog::write(const QString &line)
{
    *m_stream << oneLogLine(line) << '\n';
    m_unflushed = true;
    if (m_flushEachLine)
        m_stream->flush();
}
