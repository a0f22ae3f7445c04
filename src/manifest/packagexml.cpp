// Reading a package's element into the tree and writing it back.

#include "model/package.h"

#include <QFile>
#include <QXmlStreamReader>

#include "events/createfolderevent.h"
#include "events/event.h"
#include "platform/platform.h"
#include "installer/installer.h"
#include "xml/xmlreading.h"
#include "xml/xmltext.h"
#include "xml/xmlwriter.h"

void Package::readElement(QXmlStreamReader &reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    m_installed = isTrue(attributes, QStringLiteral("installed"));
    m_incomplete = isTrue(attributes, QStringLiteral("incomplete"));
    m_placedAfter = attributes.value(QStringLiteral("placedAfter")).toLongLong();
    m_redist = isTrue(attributes, QStringLiteral("redist"));
    m_autoSelect = isTrue(attributes, QStringLiteral("auto"));
    if (isTrue(attributes, QStringLiteral("default"))) {
        m_enabled = true;
        m_default = true;
    }

    readChildElements(reader, [this](QXmlStreamReader &child) { readChildElement(child); });
}

// "supported" and "installed": the text, with unknown variables dropped, is
// "true", "false", a path that must exist, or anything else meaning true.
bool Package::readCondition(QXmlStreamReader &reader)
{
    const bool testsExistence = reader.attributes().value(QStringLiteral("expression")) == QLatin1String("exists");
    const QString text = expandVariables(reader.readElementText(), true);
    if (text.isEmpty() || text == QLatin1String("false"))
        return false;
    if (text == QLatin1String("true"))
        return true;
    return testsExistence ? QFile::exists(text) : true;
}

void Package::readChildElement(QXmlStreamReader &reader)
{
    const QString name = reader.name().toString();
    const QXmlStreamAttributes attributes = reader.attributes();
    if (!matchesPlatform(attributes.value(QStringLiteral("platform")).toString(),
                         attributes.value(QStringLiteral("arch")).toString())) {
        reader.skipCurrentElement();
        return;
    }

    if (name == QLatin1String("variable")) {
        readVariable(reader);
    } else if (name == QLatin1String("find")) {
        readFind(reader);
    } else if (name == QLatin1String("root")) {
        m_root = reader.readElementText();
    } else if (name == QLatin1String("package")) {
        readPackage(reader);
    } else if (name == QLatin1String("target")) {
        m_target = reader.readElementText();
        if (isTrue(attributes, QStringLiteral("create"))) {
            const bool removeOnUninstall = !attributes.hasAttribute(QStringLiteral("delete"))
                    || isTrue(attributes, QStringLiteral("delete"));
            const bool cleanup = !attributes.hasAttribute(QStringLiteral("cleanup"))
                    || isTrue(attributes, QStringLiteral("cleanup"));
            CreateFolderEvent::Uninstall uninstall;
            uninstall.setFlag(CreateFolderEvent::RemoveOnUninstall, removeOnUninstall);
            uninstall.setFlag(CreateFolderEvent::CleanupEmptyParents, cleanup);
            adoptEvent(new CreateFolderEvent(m_target, uninstall));
        }
    } else if (name == QLatin1String("dependency")) {
        appendDependency(readText(reader));
    } else if (name == QLatin1String("supported")) {
        setSupportedFlag(readCondition(reader));
        if (!m_supported)
            m_enabled = false;
    } else if (name == QLatin1String("installed")) {
        m_installed = readCondition(reader);
    } else if (name == QLatin1String("content")) {
        readContent(reader);
    } else if (name == QLatin1String("events")) {
        readEvents(reader);
    } else if (name == QLatin1String("link")) {
        Event *event = createEvent(QStringLiteral("createLink"));
        event->readElement(reader);
        adoptEvent(event);
    } else if (name == QLatin1String("run")) {
        const Installer *product = qobject_cast<const Installer *>(installer());
        if (m_redist && product && product->isNoRedist()) {
            reader.skipCurrentElement();
            return;
        }
        Event *event = createEvent(QStringLiteral("run"));
        event->readElement(reader);
        adoptEvent(event);
    }
}

// Real products nest packages a few levels deep. Each level is a level of
// recursion here and in every walk of the tree, so a manifest or record
// nested thousands deep would overflow the stack.
static const int maxPackageDepth = 256;

void Package::readPackage(QXmlStreamReader &reader)
{
    int depth = 1;
    for (const Package *top = installer(), *package = this; package != top; package = package->parentPackage())
        ++depth;
    if (depth > maxPackageDepth) {
        reader.raiseError(tr("Packages are nested more than %1 levels deep.").arg(maxPackageDepth));
        return;
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    // Appended at once, not created as our child first: moving it from
    // one parent to another would search the children it joins.
    auto *child = new Package;
    appendChild(child);
    child->setId(attributes.value(QStringLiteral("id")).toString());
    child->setName(expandVariables(readTextAttribute(reader, QStringLiteral("name")), false));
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
    if (isUninstallMode())
        child->setTarget(readTextAttribute(reader, QStringLiteral("target")));
    child->readElement(reader);
}

void Package::readEvents(QXmlStreamReader &reader)
{
    readChildElements(reader, [this](QXmlStreamReader &child) { readEvent(child); });
}

void Package::readEvent(QXmlStreamReader &reader)
{
    if (Event *event = createEvent(reader.name().toString())) {
        event->readElement(reader);
        adoptEvent(event);
    }
}

void Package::adoptEvent(Event *event)
{
    event->setParent(this);
    appendEvent(event);
}

void Package::writeElement(XmlWriter &writer) const
{
    writeAttributes(writer);
    writeChildren(writer);
}

void Package::writeAttributes(XmlWriter &writer) const
{
    const QString trueText = QStringLiteral("true");
    writer.writeAttribute(QStringLiteral("id"), m_id);
    writeTextAttribute(writer, QStringLiteral("name"), m_name);
    if (!m_version.isNull())
        writer.writeAttribute(QStringLiteral("version"), formatVersion(m_version));
    if (m_required)
        writer.writeAttribute(QStringLiteral("required"), trueText);
    if (m_installed)
        writer.writeAttribute(QStringLiteral("installed"), trueText);
    if (m_incomplete)
        writer.writeAttribute(QStringLiteral("incomplete"), trueText);
    if (m_placedAfter != 0)
        writer.writeAttribute(QStringLiteral("placedAfter"), QString::number(m_placedAfter));
    writer.writeAttribute(QStringLiteral("enabled"), m_enabled ? trueText : QStringLiteral("false"));
    if (!m_visible)
        writer.writeAttribute(QStringLiteral("visible"), QStringLiteral("false"));
    if (m_redist)
        writer.writeAttribute(QStringLiteral("redist"), trueText);
    if (!m_removable)
        writer.writeAttribute(QStringLiteral("removable"), QStringLiteral("false"));
    if (m_autoSelect)
        writer.writeAttribute(QStringLiteral("auto"), trueText);
    // The attribute only informs a reader; a target that cannot be expanded
    // fails where it is used and is left out here.
    QString target;
    try {
        target = expandVariables(m_target, false);
    } catch (const QString &) {
    }
    if (!target.isEmpty())
        writeTextAttribute(writer, QStringLiteral("target"), target);
}

void Package::writeChildren(XmlWriter &writer) const
{
    for (auto it = m_variables.constBegin(); it != m_variables.constEnd(); ++it) {
        writer.writeStartElement(QStringLiteral("variable"));
        writer.writeAttribute(QStringLiteral("id"), it.key());
        writeText(writer, it.value().toString());
        writer.writeEndElement();
    }
    for (const QString &dependency : m_dependencies)
        writeTextElement(writer, QStringLiteral("dependency"), dependency);
    // A package that is not installed is written only as the group of
    // installed ones below it: its events placed nothing.
    if (!m_events.isEmpty() && (m_installed || installer() == this)) {
        writer.writeStartElement(QStringLiteral("events"));
        for (const Event *event : m_events)
            event->writeElement(writer);
        writer.writeEndElement();
    }
    // Whatever is installed is written, at any depth, also when it is no
    // longer supported: its files are on disk until it is removed.
    for (const Package *child : m_children) {
        if (child->isInstalled() || child->hasInstalledDescendant()) {
            writer.writeStartElement(QStringLiteral("package"));
            child->writeElement(writer);
            writer.writeEndElement();
        }
    }
}
