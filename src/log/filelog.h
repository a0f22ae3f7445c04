#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <QFile>
#include <QObject>
#include <QStringList>

class QTextStream;

// Appends one line per message to the log file, on the thread that logs it,
// under a lock shared with the flushing thread: control characters in a
// message are escaped (see oneLogLine), so each message is one line. The
// file is created anew at every start; when the path holds something that
// may not be replaced, or the log of another run that is still going, the
// log is written beside it under a fresh name. Lines are written out within
// half a second, so that a crash leaves the log up to that moment and a
// script can follow it, without a write for every line.
class FileLog : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(FileLog)

public:
    explicit FileLog(const QString &path);
    ~FileLog() override;

    // Whether a file could be made for the log, at its path or beside it.
    bool isOpen() const { return m_file.isOpen(); }
    // The file the lines go to: the path asked for, or the one beside it;
    // empty when none could be made.
    const QString &path() const { return m_path; }
    // Why the path asked for, or then every other, could not be used.
    const QString &openError() const { return m_openError; }

    // Keeps the lines logged from now on until `writeFirst` (or the end),
    // so that the line naming the product comes first although it is
    // known only once the manifest has been read.
    void holdLines();
    // Writes `line`, then the lines held back.
    void writeFirst(const QString &line);
    // Writes the lines held back, for a start that names no product.
    void writeHeldLines();

public slots:
    void log(const QString &msg);

private:
    void flushPeriodically();
    // Under the lock.
    void write(const QString &line);

    QString m_path;
    QString m_openError;
    QFile m_file;
    std::unique_ptr<QTextStream> m_stream;
    std::mutex m_mutex; // the stream, between logging and flushing
    std::condition_variable m_wake;
    bool m_holding = false;
    bool m_unflushed = false;
    bool m_ending = false;
    bool m_flushEachLine = false;
    QStringList m_held;
    std::thread m_flusher;
};

// Opens `path` for writing as a fresh, empty regular file of our own. The log
// lives in a shared temporary folder and we may run as root, so a symbolic
// link, a hard link or somebody else's file planted at that path is unlinked
// and replaced, never followed or truncated. The log of another run that is
// still going is left alone (-1, errno EBUSY): this process holds a lock on
// the file it returns for as long as it keeps it open. Returns -1 when that
// fails.
int openFreshLogFile(const QString &path);
