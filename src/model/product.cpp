/*
 * Answers installer and product queries with the product itself, and ties it to its manifest
 * folder and installed record.
 */
#include "model/product.h"

#include <QFileInfo>

#include "platform/platform.h"

Product::Product(bool uninstallMode, QObject *parent)
    : Package(parent)
    , m_uninstallMode(uninstallMode)
{
}

Package *Product::installer() const
{
    return const_cast<Product *>(this);
}

Product *Product::product() const
{
    return const_cast<Product *>(this);
}

void Product::setManifestPath(const QString &path)
{
    m_manifestPath = path;
    m_manifestDir = QDir(QFileInfo(path).absolutePath());
}

void Product::setInstalledProduct(Product *record)
{
    m_installedProduct = record;
    // Null only drops the pointer: a record set earlier remains a child of this product.
    if (record)
        record->setParent(this);
}

QString Product::installedRecordPath() const
{
    QDir folder(Platform::sharedAppData());
    // Each pass goes one folder deeper, giving company/.installer/productId below the shared data.
    for (const QString &part : {m_company, QStringLiteral(".installer"), m_productId})
        folder.setPath(folder.absoluteFilePath(part));
    return folder.absoluteFilePath(QStringLiteral("install.xml"));
}
