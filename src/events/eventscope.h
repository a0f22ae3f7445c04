#pragma once

#include <QString>

class QStringList;

// Where the paths of an event are resolved: the variables in its package's
// scope and the package's folder in the payload. Packages are one; events
// know nothing more of them.
class EventScope
{
public:
    virtual ~EventScope() = default;

    // `text` with every reference that has a value replaced; the names of
    // the others go to `unexpandedNames`. Throws a QString message for a
    // text that expands without bound.
    virtual QString expandReferences(const QString &text, QStringList *unexpandedNames) const = 0;
    // The absolute folder that relative payload paths are taken in.
    virtual QString sourceFolder() const = 0;
};
