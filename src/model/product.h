#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include "model/package.h"

// A product: the root of a package tree with the product's identity. The
// manifest read for a run is one; the record of what is installed is
// another, kept as the first one's `installedProduct`.
class Product : public Package
{
    Q_OBJECT
    Q_DISABLE_COPY(Product)

public:
    explicit Product(bool uninstallMode, QObject *parent = nullptr);

    Package *installer() const override;
    Product *product() const override;
    bool isUninstallMode() const override { return m_uninstallMode; }
    void setUninstallMode(bool uninstallMode) { m_uninstallMode = uninstallMode; }

    QString manifestPath() const { return m_manifestPath; }
    // Also makes the manifest's folder the payload folder, which packages
    // take their relative sources in.
    void setManifestPath(const QString &path);
    QDir manifestDir() const { return m_manifestDir; }

    QString productId() const { return m_productId; }
    void setProductId(const QString &productId) { m_productId = productId; }
    QString company() const { return m_company; }
    void setCompany(const QString &company) { m_company = company; }
    QString productUrl() const { return m_productUrl; }
    void setProductUrl(const QString &productUrl) { m_productUrl = productUrl; }
    QString helpUrl() const { return m_helpUrl; }
    void setHelpUrl(const QString &helpUrl) { m_helpUrl = helpUrl; }
    // Whether redistributable packages are left out: their programs are
    // not even read.
    bool isNoRedist() const { return m_noRedist; }
    void setNoRedist(bool noRedist) { m_noRedist = noRedist; }

    // Of a record: the ids of the packages the user declined, kept so that
    // the next run leaves them out.
    QStringList declinedPackages() const { return m_declinedPackages; }
    void setDeclinedPackages(const QStringList &ids) { m_declinedPackages = ids; }
    void appendDeclinedPackage(const QString &id) { m_declinedPackages.append(id); }

    // The record of what is installed, read back; null before a first
    // install and in uninstall mode, where this product is the record. A
    // record given here is our child.
    Product *installedProduct() const { return m_installedProduct; }
    void setInstalledProduct(Product *record);
    // Where the record of this product lives: named after the company and
    // the product, in the shared application data. The product knows it
    // because its manifest's variables name the record and the uninstaller.
    QString installedRecordPath() const;

private:
    bool m_uninstallMode;
    bool m_noRedist = false;
    QString m_manifestPath;
    QDir m_manifestDir{QString()};
    QString m_productId;
    QString m_company;
    QString m_productUrl;
    QString m_helpUrl;
    QStringList m_declinedPackages;
    Product *m_installedProduct = nullptr;
};
