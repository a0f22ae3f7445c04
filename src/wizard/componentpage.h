#pragma once

#include "wizard/installerpage.h"

// Placeholder for the component selection page: it keeps the page's place,
// name, heading and buttons in the wizard until the package tree comes.
class ComponentPage : public InstallerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentPage)

public:
    ComponentPage();

    bool isBackEnabled() const override;
    bool isNextEnabled() const override;
    NextAction nextAction() const override;
    QString headerText() const override;
};
