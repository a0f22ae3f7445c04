#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include "installer/installer.h"
#include "testsupport.h"
#include "wizard/componentpage.h"

// A payload folder in a temporary folder with a manifest for the product
// "Demo" of the company Korvanel, and the text of a manifest or record made
// of package elements.
class WizardFixture
{
public:
    static QString manifest(const QString &packages, const QString &help = QString())
    {
        const QString helpElement
                = help.isNull() ? QString() : QStringLiteral("<help platform=\"osx\">%1</help>").arg(help);
        return QStringLiteral("<?xml version=\"1.0\"?>\n<installer>\n"
                              "<product><id>com.korvanel.demo</id><name>Demo</name><version>2.1</version>"
                              "<company>Korvanel</company>%1</product>\n%2\n</installer>\n")
                .arg(helpElement, packages);
    }

    // The system root the test runs in, cleared of what an earlier test
    // installed or recorded there; empty when the test runs outside its
    // sandbox, which must never happen.
    static QString clearedSystemRoot()
    {
        const QString root = qEnvironmentVariable("INSTALLER_SYSTEM_ROOT");
        if (root.isEmpty() || QDir(root) == QDir::root())
            return QString();
        QDir(root + QStringLiteral("/Applications")).removeRecursively();
        QDir(root + QStringLiteral("/Library")).removeRecursively();
        return root;
    }

    bool writePayload(const QString &relativePath, const QByteArray &data)
    {
        return writeWholeFile(dir.filePath(relativePath), data);
    }

    // Loads the manifest into `product`, made in the given mode.
    bool load(const QString &manifestText, bool uninstallMode = false)
    {
        const QString path = dir.filePath(QStringLiteral("installer.xml"));
        // A payload has its icon, which the record folder gets a copy of.
        if (!writeWholeFile(path, manifestText.toUtf8())
            || (!QFile::exists(dir.filePath(QStringLiteral("resources/icon.png")))
                && !writePayload(QStringLiteral("resources/icon.png"), "icon")))
            return false;
        product = std::make_unique<Installer>(uninstallMode);
        try {
            return product->load(path);
        } catch (const QString &message) {
            qWarning("%s", qPrintable(message));
            return false;
        }
    }

    // Writes an installed-state record for the product, as an earlier run
    // would have left it.
    static bool writeRecord(const QString &recordText)
    {
        Installer probe(false);
        QTemporaryDir probeDir;
        const QString path = probeDir.filePath(QStringLiteral("installer.xml"));
        if (!writeWholeFile(path, manifest(QString()).toUtf8()) || !probe.load(path))
            return false;
        return writeWholeFile(probe.installedRecordPath(), recordText.toUtf8());
    }

    QTemporaryDir dir;
    std::unique_ptr<Installer> product;
};

// The first item of the tree whose text is `name`.
inline PackageItem *itemNamed(QTreeWidget *tree, const QString &name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == name)
            return static_cast<PackageItem *>(*it);
    }
    return nullptr;
}
