/*
 * Generates the data an install benchmark works on and measures child processes. One seeded
 * generator supplies both the file sizes and their bytes, passing from the tree builder into the
 * file writer, so the order of the draws decides the content. The manifest names its content
 * folder "tree", so the tree must be built under that name beside it. The process timer shares no
 * state with the rest.
 */
#include "benchsupport.h"

#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

Timed runTimed(const QStringList &command, const QProcessEnvironment &environment)
{
    std::vector<QByteArray> words;
    for (const QString &word : command)
        words.push_back(QFile::encodeName(word));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    // These pointers borrow the buffers in words, which must not change until the spawn; the null
    // ends the list.
    argv.push_back(nullptr);
    std::vector<QByteArray> settings;
    for (const QString &setting : environment.toStringList())
        settings.push_back(setting.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);

    // A failed spawn or wait returns this with status -1 and zero time.
    Timed result;
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return result;
    struct rusage usage
    {
    };
    int status = 0;
    // wait4 reports the usage of this one child, where getrusage would merge all children waited
    // for.
    if (wait4(child, &status, 0, &usage) < 0)
        return result;
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.peakKiB = usage.ru_maxrss;
    // A child ended by a signal has no exit code and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool writeRandomFile(const QString &path, qint64 size, std::mt19937_64 &random)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    while (size > 0) {
        const int length = int(std::min<qint64>(size, block.size()));
        auto *words = reinterpret_cast<quint64 *>(block.data());
        // Rounds up to whole words: 12 bytes take 2 draws, of which 12 bytes are written. The
        // block's size is a multiple of 8, so this stays inside it.
        for (int i = 0; i < (length + 7) / 8; ++i)
            words[i] = random();
        if (file.write(block.constData(), length) != length)
            return false;
        size -= length;
    }
    return true;
}

bool makeSmallTree(const QString &tree)
{
    // The fixed seed repeats the same tree on each call, keeping runs comparable.
    std::mt19937_64 random(20000);
    std::uniform_int_distribution<int> kib(1, 16);
    for (int top = 0; top < 20; ++top) {
        for (int sub = 0; sub < 20; ++sub) {
            const QString folder = QStringLiteral("%1/top%2/sub%3")
                                           .arg(tree)
                                           .arg(top, 2, 10, QLatin1Char('0'))
                                           .arg(sub, 2, 10, QLatin1Char('0'));
            if (!QDir().mkpath(folder))
                return false;
            for (int file = 0; file < 50; ++file) {
                if (!writeRandomFile(QStringLiteral("%1/file%2.dat").arg(folder).arg(file, 2, 10, QLatin1Char('0')),
                                     kib(random) * 1024, random))
                    return false;
            }
        }
    }
    return true;
}

bool writeManifest(const QString &payload)
{
    QFile icon(payload + QStringLiteral("/resources/icon.png"));
    if (!QDir().mkpath(payload + QStringLiteral("/resources")) || !icon.open(QIODevice::WriteOnly))
        return false;
    icon.write("icon");
    QFile manifest(payload + QStringLiteral("/installer.xml"));
    if (!manifest.open(QIODevice::WriteOnly))
        return false;
    // The XML declaration must be the very first bytes, so the literal starts right after the
    // parenthesis.
    manifest.write(R"(<?xml version="1.0"?>
<installer>
  <product><id>com.bench.payload</id><name>Bench</name><version>1.0</version><company>Bench</company></product>
  <package id="payload" name="Payload" default="true">
    <target>$(ProgramFiles)/Bench</target>
    <content><folder>tree</folder></content>
  </package>
</installer>
)");
    return true;
}
