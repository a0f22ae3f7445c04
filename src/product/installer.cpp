/*
 * Keeps the mode and the manifest's folder, while loading and writing both report failure.
 */
#include "installer.h"

#include <QFileInfo>

#include "product/variables.h"

Installer::Installer(bool uninstallMode, QObject *parent)
    : QObject(parent)
    , m_uninstallMode(uninstallMode)
{
}

bool Installer::load(const QString &path)
{
    m_manifestDir = QDir(QFileInfo(path).absolutePath());
    return false;
}

QString Installer::expandVariables(const QString &text, bool dropUnknown) const
{
    // The lookup answers every name with a null string.
    return expandVariableReferences(text, dropUnknown, [](const QString &) { return QString(); });
}

bool Installer::writeManifest(const QString &) const
{
    return false;
}
