#pragma once

#include <QDialog>

class Installer;

// Stand-in for the install wizard until its pages land: an empty dialog.
class InstallWizard : public QDialog
{
    Q_OBJECT

public:
    InstallWizard(Installer *installer, bool skipLicence, QWidget *parent = nullptr);
};
