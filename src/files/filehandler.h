#pragma once

#include <QObject>

// The single gateway through which installs touch the file system and start
// programs. Every change is logged first; in a dry run it is only logged.
class FileHandler : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(FileHandler)

public:
    explicit FileHandler(QObject *parent = nullptr);

    static FileHandler *instance();

    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    bool isDryRun() const { return m_dryRun; }

    // Three folder levels above `path`: the bundle for the executable inside
    // it, the folder holding the bundle for the executable's folder.
    static QString bundleFolderPath(const QString &path);

private:
    bool m_dryRun = false;
};
