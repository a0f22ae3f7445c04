#pragma once

#include <QString>

#include "wizard/wizard.h"

class HeaderWidget;
class Installer;

// The installer's wizard: the licence, component, summary and done pages in
// that order, under a header with the product's icon and the page's heading.
class InstallWizard : public Wizard
{
    Q_OBJECT
    Q_DISABLE_COPY(InstallWizard)

public:
    // skipLicence is true when the command line carried "-agree".
    InstallWizard(Installer *installer, bool skipLicence);

    Installer *installer() const { return m_installer; }
    HeaderWidget *header() const { return m_header; }

    // The absolute path of a file in the product's payload folder.
    QString payloadFilePath(const QString &relativePath) const;

    void setCurrentPage(WizardPage *page) override;
    QString nextPageName() const override;
    QSize sizeHint() const override;

private:
    Installer *m_installer;
    HeaderWidget *m_header;
};
