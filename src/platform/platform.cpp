/*
 * Keeps the folder texts in one shared record, filled once by initPlatformPaths and read through
 * the accessors, and decides whether an element's platform and arch apply here.
 */
#include "platform.h"

#include <QDir>

namespace {

struct PlatformPaths
{
    bool initialised = false;
    QString programFiles;
    QString sharedAppData;
    QString userAppData;
    QString localUserAppData;
    QString desktopFolder;
};

PlatformPaths &paths()
{
    // Built on first use, so it does not depend on the order of static initialisation; references
    // to its members last until the program exits.
    static PlatformPaths instance;
    return instance;
}

} // namespace

namespace Platform {

const QString &programFiles()
{
    return paths().programFiles;
}
const QString &sharedAppData()
{
    return paths().sharedAppData;
}
const QString &userAppData()
{
    return paths().userAppData;
}
const QString &localUserAppData()
{
    return paths().localUserAppData;
}
const QString &desktopFolder()
{
    return paths().desktopFolder;
}

} // namespace Platform

QString systemFolderPath(const QString &absolutePath)
{
    const QString root = qEnvironmentVariable("INSTALLER_SYSTEM_ROOT");
    if (root.isEmpty())
        return absolutePath;
    // A root ending in a slash would leave a double one: "/tmp/r/" with "/Applications" becomes
    // "/tmp/r/Applications".
    return QDir::cleanPath(root + absolutePath);
}

void initPlatformPaths()
{
    PlatformPaths &p = paths();
    if (p.initialised)
        return;
    p.initialised = true;
    p.programFiles = systemFolderPath(QStringLiteral("/Applications"));
    p.sharedAppData = systemFolderPath(QStringLiteral("/Library/Application Support"));
    // The per-user folders keep $(HOME) as an unexpanded reference and do not move with the system
    // root.
    p.userAppData = QStringLiteral("$(HOME)/Library/Application Support");
    p.localUserAppData = QStringLiteral("$(HOME)/Library/Application Support");
    p.desktopFolder = QStringLiteral("$(HOME)/Desktop");
}

bool matchesPlatform(const QString &platform, const QString &arch)
{
    if (platform.isEmpty() && arch.isEmpty())
        return true;
    if (!arch.isEmpty()) {
        // With is64Bit true, any arch but "x64" ends here: for "i386" the comparison gives false,
        // which differs from true.
        if ((arch == QLatin1String("x64")) != Platform::is64Bit)
            return false;
        if (arch == QLatin1String("i386") && Platform::is64Bit)
            return false;
    }
    return platform == Platform::name;
}

void activateApplication(const QString &)
{
}
