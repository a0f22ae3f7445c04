#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh home, temporary and system-root folder for one end-to-end run of
// the installer, so that nothing it does reaches the real machine.
class Sandbox
{
public:
    Sandbox();

    bool isValid() const { return m_dir.isValid(); }
    QString errorString() const { return m_dir.errorString(); }
    QString path() const { return m_dir.path(); }
    QString homePath() const { return m_dir.filePath(QStringLiteral("home")); }
    QString tempPath() const { return m_dir.filePath(QStringLiteral("tmp")); }
    QString systemRootPath() const { return m_dir.filePath(QStringLiteral("root")); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

    // The current environment with HOME, TMPDIR and INSTALLER_SYSTEM_ROOT
    // pointing into the sandbox.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_dir;
};

struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// The built program inside its bundle.
QString installerExecutable();

// Runs `program` with `arguments` and `environment`, waiting up to a minute.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment);

// Reads a whole file; an empty array when it cannot be read.
QByteArray readWholeFile(const QString &path);

// Writes a file, creating its folders; false when that fails.
bool writeWholeFile(const QString &path, const QByteArray &data);
