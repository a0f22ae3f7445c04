#pragma once

#include "wizard/installerpage.h"

// Placeholder for the install summary page: it keeps the page's place, name,
// heading and buttons in the wizard and runs the install, without progress,
// when the user presses Install, until the summary and install thread come.
class InstallPage : public InstallerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(InstallPage)

public:
    InstallPage();

    bool isBackEnabled() const override;
    NextAction nextAction() const override;
    QString nextText() const override;
    QString headerText() const override;

public slots:
    bool next() override;
};
