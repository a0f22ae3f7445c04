#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "events/event.h"
#include "installer/installer.h"
#include "testsupport.h"

// Writes `body` as the content of the "installer" element of
// `folder`/installer.xml and loads it as a product, the way the program
// does. Throws the loader's message for a manifest that cannot be read.
inline std::unique_ptr<Installer> loadProduct(const QString &folder, const QString &body, bool uninstallMode = false)
{
    const QString path = QDir(folder).filePath(QStringLiteral("installer.xml"));
    // A payload has its icon, which the record folder gets a copy of.
    if (!writeWholeFile(path, (QStringLiteral("<installer>") + body + QStringLiteral("</installer>")).toUtf8())
        || !writeWholeFile(QDir(folder).filePath(QStringLiteral("resources/icon.png")), "icon"))
        return nullptr;
    auto product = std::make_unique<Installer>(uninstallMode);
    if (!product->load(path))
        return nullptr;
    return product;
}

// An event read from one element, as the package reader makes it ("link"
// is read by a create-link event); null for an unknown element.
inline Event *eventFromXml(const QString &xml)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement())
        return nullptr;
    const QString name
            = reader.name() == QLatin1String("link") ? QStringLiteral("createLink") : reader.name().toString();
    Event *event = createEvent(name);
    if (event)
        event->readElement(reader);
    return event;
}

// The message a piece of install machinery throws, or a null string when it
// throws nothing.
template<typename Action>
QString thrownMessage(Action action)
{
    try {
        action();
    } catch (const QString &message) {
        return message;
    }
    return QString();
}

// Keeps the system folders of a test run inside a temporary folder when the
// test is started without the sandbox that CTest gives it, so that nothing
// reaches the real /Applications or /Library. Construct it before anything
// asks for the platform folders.
class StagingRoot
{
public:
    StagingRoot()
    {
        if (qEnvironmentVariableIsEmpty("INSTALLER_SYSTEM_ROOT"))
            qputenv("INSTALLER_SYSTEM_ROOT", QFile::encodeName(m_dir.path()));
    }

private:
    QTemporaryDir m_dir;
};
