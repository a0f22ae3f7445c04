#pragma once

#include "product/package.h"

// Stands for the product at the root of a test tree: a package that answers
// the uninstall mode itself.
class TestProduct : public Package
{
public:
    explicit TestProduct(bool uninstallMode = false) : m_uninstallMode(uninstallMode) {}

    bool isUninstallMode() const override { return m_uninstallMode; }
    void setUninstallMode(bool uninstallMode) { m_uninstallMode = uninstallMode; }

private:
    bool m_uninstallMode;
};

// The package model only counts and keeps events; these tests need packages
// that have some, and never call them.
inline Event *placeholderEvent()
{
    static char storage;
    return reinterpret_cast<Event *>(&storage);
}

inline Package *addPackage(Package *parent, const QString &id, const QStringList &dependencies = {},
                           bool withEvent = true)
{
    auto *package = new Package;
    package->setId(id);
    package->setName(id);
    package->setDependencies(dependencies);
    if (withEvent)
        package->appendEvent(placeholderEvent());
    parent->appendChild(package);
    return package;
}
