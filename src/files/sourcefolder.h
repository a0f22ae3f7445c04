#pragma once

#include <QByteArray>
#include <QString>

// Opens copies' sources through the folder of the last one, kept open: a
// payload's files come folder by folder, and opening each by its whole
// path has the system look up every folder on the way again.
class SourceFolder
{
public:
    SourceFolder() = default;
    ~SourceFolder();
    SourceFolder(const SourceFolder &) = delete;
    SourceFolder &operator=(const SourceFolder &) = delete;

    // Opens `source` for reading as open() with its whole path would, a
    // FIFO without blocking; -1 with errno set when it cannot.
    int open(const QString &source);
    // Drops the kept folder: call when folders may have moved or gone.
    void forget();

private:
    QByteArray m_path;
    int m_fd = -1;
};
