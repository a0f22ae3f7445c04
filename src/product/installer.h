/*
 * Carries the settings of a run together with the name, version text and manifest folder that
 * other code reads back through plain getters. Calling runInstall() reports success without
 * touching any of this state.
 */
#pragma once

#include <QDir>
#include <QObject>
#include <QString>

// Stand-in for the product until the package model lands: it loads nothing.
class Installer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(Installer)

public:
    explicit Installer(bool uninstallMode, QObject *parent = nullptr);

    void setDebugMode(bool debugMode) { m_debugMode = debugMode; }
    void setNoRedist(bool noRedist) { m_noRedist = noRedist; }
    void setDestRoot(const QString &destRoot) { m_destRoot = destRoot; }
    bool isDebugMode() const { return m_debugMode; }
    bool isUninstallMode() const { return m_uninstallMode; }

    bool load(const QString &path);
    QString name() const { return m_name; }
    QString versionText() const { return m_versionText; }
    QDir manifestDir() const { return m_manifestDir; }
    void setName(const QString &name) { m_name = name; }
    void setVersionText(const QString &versionText) { m_versionText = versionText; }
    QString expandVariables(const QString &text, bool dropUnknown) const;
    bool writeManifest(const QString &path) const;
    // One way only: no method here turns uninstall mode off again.
    void beginUninstall() { m_uninstallMode = true; }
    bool runInstall() { return true; }

private:
    QString m_name;
    QString m_versionText;
    QDir m_manifestDir;
    QString m_destRoot;
    bool m_debugMode = false;
    bool m_noRedist = false;
    // Has no default here because the constructor takes the mode from its caller and initializes
    // it.
    bool m_uninstallMode;
};
