#pragma once

#include "wizard/installerpage.h"

class QLabel;

// The last page: the changes are made and Finish closes the wizard.
class DonePage : public InstallerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(DonePage)

public:
    DonePage();

    bool isBackEnabled() const override;
    bool isCancelEnabled() const override;
    NextAction nextAction() const override;
    QString headerText() const override;
    void activate() override;

private:
    QLabel *m_message;
};
