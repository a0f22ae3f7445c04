#pragma once

#include <QString>

// The facts about the machine that manifests and installed-state records
// name. The folder texts keep their macOS values; the absolute system
// folders move below INSTALLER_SYSTEM_ROOT when that is set and not empty.
namespace Platform {

inline const QString name = QStringLiteral("osx");
constexpr bool is64Bit = true;

// Empty until initPlatformPaths has run; fixed afterwards.
const QString &programFiles();
const QString &sharedAppData();
const QString &userAppData();
const QString &localUserAppData();
const QString &desktopFolder();

} // namespace Platform

// Sets the folder constants; only the first call does the work.
void initPlatformPaths();

// An absolute system folder such as "/Applications", moved below
// INSTALLER_SYSTEM_ROOT when that is set and not empty.
QString systemFolderPath(const QString &absolutePath);

// Whether an element with these "platform" and "arch" attributes applies here.
bool matchesPlatform(const QString &platform, const QString &arch);

// Brings the application to the front. Linux has no per-application
// activation; the wizard raises its own window when it first shows.
void activateApplication(const QString &programPath);
