#pragma once

#include <QHash>
#include <QString>

class EventScope;

// What an event needs from the run that performs it: variable expansion in
// its package's scope, the package's payload folder and a status line.
class EventContext
{
public:
    explicit EventContext(const EventScope *scope);
    virtual ~EventContext() = default;

    // A payload path: expanded, then taken inside the package's source
    // folder unless it is absolute. Throws a QString message, before the
    // event touches anything, for an empty path or one with a reference left
    // unexpanded (a misspelt or undefined variable).
    virtual QString sourcePath(const QString &path) const;
    // A path on the target system that the event changes or removes:
    // expanded. Throws like sourcePath, and for a path that is not absolute,
    // which would be taken in whatever folder the installer started in.
    virtual QString targetPath(const QString &path) const;
    // Variable references with a value replaced; the others stay as written.
    virtual QString expand(const QString &text) const;
    // Whether a status line goes anywhere; an event makes its line only then.
    virtual bool showsStatus() const;
    virtual void status(const QString &text);

private:
    // `path` expanded; throws when a reference is left in it.
    QString expandPath(const QString &path) const;

    const EventScope *m_scope;
    // The package's source folder, found at the first relative source: a
    // run asks for it once a file.
    mutable QString m_sourceFolder;
    // Variable references at the head of paths ("$(ProgramFiles)"), expanded.
    mutable QHash<QString, QString> m_expandedHeads;
};
