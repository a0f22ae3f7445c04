#pragma once

#include "wizard/installerpage.h"

class QTextEdit;

// The licence agreement from the payload, in the user's language when the
// payload has a translation of it; Next reads "Agree".
class TextPage : public InstallerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(TextPage)

public:
    TextPage();

    NextAction nextAction() const override;
    QString nextText() const override;
    QString headerText() const override;

public slots:
    void init() override;

private:
    QTextEdit *m_textView;
};
