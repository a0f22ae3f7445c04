#pragma once

#include <QString>

class Package;

// What an event needs from the run that performs it: variable expansion in
// its package's scope, the package's payload folder, the log and a status
// line.
class EventContext
{
public:
    explicit EventContext(Package *package);
    virtual ~EventContext() = default;

    Package *package() const { return m_package; }

    // A payload path: expanded, then taken inside the package's source
    // folder unless it is absolute.
    virtual QString sourcePath(const QString &path) const;
    // A path on the target system: expanded.
    virtual QString targetPath(const QString &path) const;
    // Variable references with a value replaced; the others stay as written.
    virtual QString expand(const QString &text) const;
    virtual void logMessage(const QString &text);
    virtual void status(const QString &text);

private:
    Package *m_package;
};
