#include "installer.h"

#include "product/variables.h"

Installer::Installer(bool uninstallMode, QObject *parent)
    : QObject(parent)
    , m_uninstallMode(uninstallMode)
{
}

bool Installer::load(const QString &)
{
    return false;
}

QString Installer::expandVariables(const QString &text, bool dropUnknown) const
{
    return expandVariableReferences(text, dropUnknown, [](const QString &) { return QString(); });
}

bool Installer::writeManifest(const QString &) const
{
    return false;
}
