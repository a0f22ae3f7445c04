#pragma once

#include <QString>

#include "wizard/wizardpage.h"

class Installer;
class InstallWizard;

// The base of the install wizard's pages: every page carries the product's
// name and version as its title and names the heading the wizard's header
// shows while the page is current.
class InstallerPage : public WizardPage
{
    Q_OBJECT
    Q_DISABLE_COPY(InstallerPage)

public:
    InstallerPage();

    // Null until the page is added to an install wizard.
    Installer *installer() const;
    InstallWizard *installWizard() const;
    QString payloadFilePath(const QString &relativePath) const;

    QString pageTitle() const override;
    virtual QString headerText() const = 0;
};
