#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct ProgramRun
{
    bool finished = false;
    // -1 for a program that crashed or was killed.
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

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
    // The payload folder that a quiet install is given, or a path inside it.
    QString payloadPath(const QString &relative = QString()) const;
    // The folder the program is started in: a path that is not absolute
    // would land there.
    QString workingPath() const { return m_dir.filePath(QStringLiteral("cwd")); }
    // The log of the last run that was not a dry run.
    QString log() const;

    // The current environment with HOME, TMPDIR and INSTALLER_SYSTEM_ROOT
    // pointing into the sandbox.
    QProcessEnvironment environment() const;

    // The program from its bundle, in the sandbox's environment and working
    // folder, with "-quiet -payload" and the payload folder, then
    // `extraArguments`.
    ProgramRun installQuietly(const QStringList &extraArguments = {}) const;

private:
    QTemporaryDir m_dir;
};

// `environment` for a sanitized build of the program that runs where the
// leak checker cannot stop its threads (under strace, under a process
// limit): leaks are left to the other tests.
QProcessEnvironment withoutLeakChecker(QProcessEnvironment environment);

// The built program inside its bundle.
QString installerExecutable();

// Runs `program` with `arguments` and `environment`, waiting up to a minute,
// in `workingDirectory` when one is given.
ProgramRun runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                      const QString &workingDirectory = QString());

// Waits up to a minute for the started `process`, killing it then, and
// collects how it ended.
ProgramRun waitForProgram(QProcess &process);

// Reads a whole file; an empty array when it cannot be read.
QByteArray readWholeFile(const QString &path);

// Writes a file, creating its folders; false when that fails.
bool writeWholeFile(const QString &path, const QByteArray &data);

// A shell script's body that prints each of its arguments on a line of its
// own, as "[argument]".
extern const QByteArray printArgumentsScript;

// Writes an executable shell script with `body` at `path`; false when that
// fails.
bool writeShellScript(const QString &path, const QByteArray &body);
