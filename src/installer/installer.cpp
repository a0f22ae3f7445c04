#include "installer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include "files/filehandler.h"
#include "platform/platform.h"
#include "xml/xmlreading.h"
#include "xml/xmltext.h"
#include "xml/xmlwriter.h"

Installer::Installer(bool uninstallMode, QObject *parent)
    : Package(parent)
    , m_uninstallMode(uninstallMode)
{
}

Installer *Installer::installer() const
{
    return const_cast<Installer *>(this);
}

bool Installer::load(const QString &path)
{
    m_manifestPath = path;
    m_manifestDir = QDir(QFileInfo(path).absolutePath());
    initPlatformPaths();
    setMachineVariables();
    return readManifest(path, true);
}

void Installer::setMachineVariables()
{
    setVariable(QStringLiteral("x64"), Platform::is64Bit);
    setVariable(QStringLiteral("ProgramFiles"), Platform::programFiles());
    setVariable(QStringLiteral("DesktopFolder"), Platform::desktopFolder());
    setVariable(QStringLiteral("UserAppData"), Platform::userAppData());
    setVariable(QStringLiteral("LocalUserAppData"), Platform::localUserAppData());
    setVariable(QStringLiteral("SharedAppData"), Platform::sharedAppData());
    setVariable(QStringLiteral("HOME"), QDir::homePath());
    setVariable(QStringLiteral("Resources"), m_manifestDir.path() + QStringLiteral("/Resources"));
}

bool Installer::readManifest(const QString &path, bool readInstalledState)
{
    // Only a regular file: opening a FIFO would wait for a writer for ever,
    // and a device never ends.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    // A text that cannot be expanded while reading (a name, a condition) is
    // reported where it stands, like malformed XML.
    QXmlStreamReader reader(&file);
    try {
        readElement(reader);
    } catch (const QString &message) {
        reader.raiseError(message);
    }

    // The record's folder is named after the company and the product: each
    // must stay one folder inside the application data, or a manifest could
    // place the record, the uninstaller and what uninstall removes anywhere.
    for (const QString &name : {m_company, m_productId}) {
        if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
            || name.contains(QChar(0)))
            throw QStringLiteral("The product's company or id \"%1\" cannot name a folder").arg(name);
    }
    const QString recordPath = installedRecordPath();
    const QString recordFolder = QFileInfo(recordPath).absolutePath();
    const QString bundle = FileHandler::bundleFolderPath(QCoreApplication::applicationFilePath());
    setVariable(QStringLiteral("ManifestPath"), recordPath);
    setVariable(QStringLiteral("ManifestDirPath"), recordFolder);
    setVariable(QStringLiteral("EnginePath"), bundle);
    setVariable(QStringLiteral("UninstallerPath"), QDir(recordFolder).absoluteFilePath(QFileInfo(bundle).fileName()));

    for (Package *child : children()) {
        if (child->isRequired())
            child->setEnabled(true);
    }
    if (readInstalledState && !m_uninstallMode)
        readInstalledRecord();

    if (reader.hasError()) {
        throw QStringLiteral("line:%1 column:%2\n%3")
                .arg(reader.lineNumber())
                .arg(reader.columnNumber())
                .arg(reader.errorString());
    }
    return true;
}

void Installer::readElement(QXmlStreamReader &reader)
{
    Package::readElement(reader);
}

void Installer::readChildElement(QXmlStreamReader &reader)
{
    if (reader.name() == QLatin1String("product"))
        readProduct(reader);
    else if (reader.name() == QLatin1String("declined"))
        m_declinedPackages.append(readText(reader));
    Package::readChildElement(reader);
}

void Installer::readProduct(QXmlStreamReader &reader)
{
    readChildElements(reader, [this](QXmlStreamReader &child) { readProductChild(child); });
}

void Installer::readProductChild(QXmlStreamReader &reader)
{
    const QStringRef name = reader.name();
    if (name == QLatin1String("id")) {
        m_productId = readText(reader);
        setVariable(QStringLiteral("ProductGuid"), m_productId);
    } else if (name == QLatin1String("name")) {
        setName(readText(reader));
        setVariable(QStringLiteral("ProductName"), this->name());
    } else if (name == QLatin1String("version")) {
        setVersion(parseVersion(readText(reader)));
        setVariable(QStringLiteral("ProductVersion"), formatVersion(effectiveVersion()));
    } else if (name == QLatin1String("company")) {
        m_company = readText(reader);
        setVariable(QStringLiteral("ProductCompany"), m_company);
    } else if (name == QLatin1String("url")) {
        m_productUrl = readText(reader);
        setVariable(QStringLiteral("ProductURL"), m_productUrl);
    } else if (name == QLatin1String("help")) {
        const QXmlStreamAttributes attributes = reader.attributes();
        if (matchesPlatform(attributes.value(QStringLiteral("platform")).toString(),
                            attributes.value(QStringLiteral("arch")).toString())) {
            m_helpUrl = readText(reader);
            setVariable(QStringLiteral("HelpURL"), m_helpUrl);
        }
    }
}

void Installer::writeChildren(XmlWriter &writer) const
{
    writeProduct(writer);
    for (const QString &id : m_declinedPackages)
        writeTextElement(writer, QStringLiteral("declined"), id);
    Package::writeChildren(writer);
}

void Installer::writeProduct(XmlWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("product"));
    writeTextElement(writer, QStringLiteral("id"), m_productId);
    writeTextElement(writer, QStringLiteral("name"), name());
    writeTextElement(writer, QStringLiteral("version"), formatVersion(effectiveVersion()));
    writeTextElement(writer, QStringLiteral("company"), m_company);
    writeTextElement(writer, QStringLiteral("url"), m_productUrl);
    writeTextElement(writer, QStringLiteral("help"), m_helpUrl);
    writer.writeEndElement();
}
