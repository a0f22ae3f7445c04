#include "manifest/manifestreader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include "events/createfolderevent.h"
#include "events/event.h"
#include "files/filehandler.h"
#include "log/logtext.h"
#include "model/product.h"
#include "platform/platform.h"
#include "xml/xmlreading.h"
#include "xml/xmltext.h"

ManifestReader::ManifestReader(Product *product)
    : m_product(product)
{
}

bool ManifestReader::read(const QString &path)
{
    // Only a regular file: opening a FIFO would wait for a writer for ever,
    // and a device never ends.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    return read(file);
}

bool ManifestReader::read(QIODevice &file)
{
    // A text that cannot be expanded while reading (a name, a condition) is
    // reported where it stands, like malformed XML.
    QXmlStreamReader reader(&file);
    try {
        readPackageElement(m_product, reader);
    } catch (const QString &message) {
        reader.raiseError(message);
    }
    if (reader.hasError()) {
        // Two lines; what the reader says may quote the file, so it is
        // kept to the second.
        m_error = QStringLiteral("line:%1 column:%2\n%3")
                          .arg(reader.lineNumber())
                          .arg(reader.columnNumber())
                          .arg(oneLogLine(reader.errorString()));
    }

    // The record's folder is named after the company and the product: each
    // must stay one folder inside the application data, or a manifest could
    // place the record, the uninstaller and what uninstall removes anywhere.
    for (const QString &name : {m_product->company(), m_product->productId()}) {
        if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
            || name.contains(QChar(0)))
            throw QStringLiteral("The product's company or id \"%1\" cannot name a folder").arg(oneLogLine(name));
    }
    const QString recordPath = m_product->installedRecordPath();
    const QString recordFolder = QFileInfo(recordPath).absolutePath();
    const QString bundle = FileHandler::bundleFolderPath(QCoreApplication::applicationFilePath());
    m_product->setVariable(QStringLiteral("ManifestPath"), recordPath);
    m_product->setVariable(QStringLiteral("ManifestDirPath"), recordFolder);
    m_product->setVariable(QStringLiteral("EnginePath"), bundle);
    m_product->setVariable(QStringLiteral("UninstallerPath"),
                           QDir(recordFolder).absoluteFilePath(QFileInfo(bundle).fileName()));

    for (Package *child : m_product->children()) {
        if (child->isRequired())
            child->setEnabled(true);
    }
    return true;
}

void ManifestReader::readPackageElement(Package *package, QXmlStreamReader &reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    package->setInstalledFlag(isTrue(attributes, QStringLiteral("installed")));
    package->setIncomplete(isTrue(attributes, QStringLiteral("incomplete")));
    package->setRedist(isTrue(attributes, QStringLiteral("redist")));
    package->setAutoSelect(isTrue(attributes, QStringLiteral("auto")));
    if (isTrue(attributes, QStringLiteral("default"))) {
        package->setEnabledFlag(true);
        package->setDefault(true);
    }

    readChildElements(reader, [this, package](QXmlStreamReader &child) {
        // The product's own element carries its identity and, in a record,
        // the packages the user declined.
        if (package == m_product) {
            if (child.name() == QLatin1String("product"))
                readChildElements(child, [this](QXmlStreamReader &item) { readProductChild(item); });
            else if (child.name() == QLatin1String("declined"))
                m_product->appendDeclinedPackage(readText(child));
        }
        readChildElement(package, child);
    });
}

void ManifestReader::readProductChild(QXmlStreamReader &reader)
{
    Product *product = m_product;
    const QStringRef name = reader.name();
    if (name == QLatin1String("id")) {
        product->setProductId(readText(reader));
        product->setVariable(QStringLiteral("ProductGuid"), product->productId());
    } else if (name == QLatin1String("name")) {
        product->setName(readText(reader));
        product->setVariable(QStringLiteral("ProductName"), product->name());
    } else if (name == QLatin1String("version")) {
        product->setVersion(parseVersion(readText(reader)));
        product->setVariable(QStringLiteral("ProductVersion"), formatVersion(product->effectiveVersion()));
    } else if (name == QLatin1String("company")) {
        product->setCompany(readText(reader));
        product->setVariable(QStringLiteral("ProductCompany"), product->company());
    } else if (name == QLatin1String("url")) {
        product->setProductUrl(readText(reader));
        product->setVariable(QStringLiteral("ProductURL"), product->productUrl());
    } else if (name == QLatin1String("help")) {
        const QXmlStreamAttributes attributes = reader.attributes();
        if (matchesPlatform(attributes.value(QStringLiteral("platform")).toString(),
                            attributes.value(QStringLiteral("arch")).toString())) {
            product->setHelpUrl(readText(reader));
            product->setVariable(QStringLiteral("HelpURL"), product->helpUrl());
        }
    }
}

// "supported" and "installed": the text, with unknown variables dropped, is
// "true", "false", a path that must exist, or anything else meaning true.
bool ManifestReader::readCondition(const Package *package, QXmlStreamReader &reader)
{
    const bool testsExistence = reader.attributes().value(QStringLiteral("expression")) == QLatin1String("exists");
    const QString text = package->expandVariables(reader.readElementText(), true);
    if (text.isEmpty() || text == QLatin1String("false"))
        return false;
    if (text == QLatin1String("true"))
        return true;
    return testsExistence ? QFile::exists(text) : true;
}

void ManifestReader::readChildElement(Package *package, QXmlStreamReader &reader)
{
    const QString name = reader.name().toString();
    const QXmlStreamAttributes attributes = reader.attributes();
    if (!matchesPlatform(attributes.value(QStringLiteral("platform")).toString(),
                         attributes.value(QStringLiteral("arch")).toString())) {
        reader.skipCurrentElement();
        return;
    }

    if (name == QLatin1String("variable")) {
        readVariable(package, reader);
    } else if (name == QLatin1String("find")) {
        readFind(package, reader);
    } else if (name == QLatin1String("root")) {
        package->setRoot(reader.readElementText());
    } else if (name == QLatin1String("package")) {
        readPackage(package, reader);
    } else if (name == QLatin1String("target")) {
        package->setTarget(reader.readElementText());
        if (isTrue(attributes, QStringLiteral("create"))) {
            const bool removeOnUninstall = !attributes.hasAttribute(QStringLiteral("delete"))
                    || isTrue(attributes, QStringLiteral("delete"));
            const bool cleanup = !attributes.hasAttribute(QStringLiteral("cleanup"))
                    || isTrue(attributes, QStringLiteral("cleanup"));
            CreateFolderEvent::Uninstall uninstall;
            uninstall.setFlag(CreateFolderEvent::RemoveOnUninstall, removeOnUninstall);
            uninstall.setFlag(CreateFolderEvent::CleanupEmptyParents, cleanup);
            package->adoptEvent(new CreateFolderEvent(package->target(), uninstall));
        }
    } else if (name == QLatin1String("dependency")) {
        package->appendDependency(readText(reader));
    } else if (name == QLatin1String("supported")) {
        package->setSupportedFlag(readCondition(package, reader));
        if (!package->supportedFlag())
            package->setEnabledFlag(false);
    } else if (name == QLatin1String("installed")) {
        package->setInstalledFlag(readCondition(package, reader));
    } else if (name == QLatin1String("content")) {
        readContent(package, reader);
    } else if (name == QLatin1String("events")) {
        readEvents(package, reader);
    } else if (name == QLatin1String("link")) {
        Event *event = createEvent(QStringLiteral("createLink"));
        event->readElement(reader);
        package->adoptEvent(event);
    } else if (name == QLatin1String("run")) {
        const Product *product = package->product();
        if (package->isRedist() && product && product->isNoRedist()) {
            reader.skipCurrentElement();
            return;
        }
        Event *event = createEvent(QStringLiteral("run"));
        event->readElement(reader);
        package->adoptEvent(event);
    }
}

// Real products nest packages a few levels deep. Each level is a level of
// recursion here and in every walk of the tree, so a manifest or record
// nested thousands deep would overflow the stack.
static const int maxPackageDepth = 256;

void ManifestReader::readPackage(Package *parent, QXmlStreamReader &reader)
{
    int depth = 1;
    for (const Package *top = parent->installer(), *package = parent; package != top;
         package = package->parentPackage())
        ++depth;
    if (depth > maxPackageDepth) {
        reader.raiseError(QCoreApplication::translate("Package", "Packages are nested more than %1 levels deep.")
                                  .arg(maxPackageDepth));
        return;
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    // Appended at once, not created as our child first: moving it from
    // one parent to another would search the children it joins.
    auto *child = new Package;
    parent->appendChild(child);
    child->setId(attributes.value(QStringLiteral("id")).toString());
    child->setName(parent->expandVariables(readTextAttribute(reader, QStringLiteral("name")), false));
    if (attributes.hasAttribute(QStringLiteral("version")))
        child->setVersion(parseVersion(attributes.value(QStringLiteral("version")).toString()));
    const auto readFlag = [&attributes](const char *name, bool current) {
        const QString attribute = QLatin1String(name);
        return attributes.hasAttribute(attribute) ? isTrue(attributes, attribute) : current;
    };
    child->setRequired(readFlag("required", child->isRequired()));
    child->setVisible(readFlag("visible", child->isVisible()));
    child->setCustom(readFlag("custom", child->isCustom()));
    child->setRemovable(readFlag("removable", child->isRemovable()));
    // A record carries its packages' targets as written, expanded; read
    // back, they are written out the same, so that a record read and
    // written again without a change stays the same file.
    if (parent->isUninstallMode())
        child->setTarget(readTextAttribute(reader, QStringLiteral("target")));
    readPackageElement(child, reader);
}

void ManifestReader::readEvents(Package *package, QXmlStreamReader &reader)
{
    readChildElements(reader, [package](QXmlStreamReader &child) {
        if (Event *event = createEvent(child.name().toString())) {
            event->readElement(child);
            package->adoptEvent(event);
        }
    });
}
