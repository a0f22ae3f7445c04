#pragma once

#include "events/createfolderevent.h"
#include "model/package.h"
#include "model/product.h"

// The product at the root of a test tree, installing unless told otherwise.
class TestProduct : public Product
{
public:
    explicit TestProduct(bool uninstallMode = false)
        : Product(uninstallMode)
    {
    }
};

// Gives `package` an event that can be undone on removal, as most events
// can; the model tests never perform it.
inline void addEvent(Package *package)
{
    package->appendEvent(new CreateFolderEvent(QString(), CreateFolderEvent::RemoveOnUninstall, package));
}

inline Package *addPackage(Package *parent, const QString &id, const QStringList &dependencies = {},
                           bool withEvent = true)
{
    auto *package = new Package;
    package->setId(id);
    package->setName(id);
    package->setDependencies(dependencies);
    if (withEvent)
        addEvent(package);
    parent->appendChild(package);
    return package;
}
