#include "installwizard.h"

InstallWizard::InstallWizard(Installer *, bool, QWidget *parent)
    : QDialog(parent)
{
}
