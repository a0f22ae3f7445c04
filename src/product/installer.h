#pragma once

#include <QObject>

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
    QString name() const { return QString(); }
    QString versionText() const { return QString(); }
    QString expandVariables(const QString &text, bool dropUnknown) const;
    bool writeManifest(const QString &path) const;
    void beginUninstall() { m_uninstallMode = true; }
    bool runInstall() { return true; }

private:
    QString m_destRoot;
    bool m_debugMode = false;
    bool m_noRedist = false;
    bool m_uninstallMode;
};
