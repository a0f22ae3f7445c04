#pragma once

#include <QFile>
#include <QObject>

#include <memory>

class QTextStream;

// Appends one line per message to the log file, always on the thread that
// owns it. The file is created anew at every start.
class FileLog : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(FileLog)

public:
    explicit FileLog(const QString &path);
    ~FileLog() override;

public slots:
    void log(const QString &msg);

private:
    QFile m_file;
    std::unique_ptr<QTextStream> m_stream;
};

// Opens `path` for writing as a fresh, empty regular file of our own. The log
// lives in a shared temporary folder and we may run as root, so a symbolic
// link, a hard link or somebody else's file planted at that path is unlinked
// and replaced, never followed or truncated. Returns -1 when that fails.
int openFreshLogFile(const QString &path);
