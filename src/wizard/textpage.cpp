/*
 * Shows the licence agreement in a read-only text view: the constructor builds the view, and
 * init(), which Wizard::addPage() calls, loads the text into it.
 */
#include "textpage.h"

#include <QBoxLayout>
#include <QFile>
#include <QLocale>
#include <QTextEdit>

TextPage::TextPage()
{
    setObjectName(QStringLiteral("text"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_textView = new QTextEdit(this);
    m_textView->setReadOnly(true);
    layout->addWidget(m_textView);
}

WizardPage::NextAction TextPage::nextAction() const
{
    return NextPage;
}

QString TextPage::nextText() const
{
    return tr("Agree");
}

QString TextPage::headerText() const
{
    return tr("License Agreement");
}

void TextPage::init()
{
    // The first two characters of the locale name choose the translation: "de_DE" looks for
    // license_agreement_de.txt, and if there is none the file without a language is taken.
    const QString language = QLocale().name().left(2);
    QString path = payloadFilePath(QStringLiteral("resources/license_agreement_%1.txt").arg(language));
    if (!QFile::exists(path))
        path = payloadFilePath(QStringLiteral("resources/license_agreement.txt"));

    // Without a licence file the page stays empty; agreeing still moves on.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        m_textView->setText(QString::fromUtf8(file.readAll().constData()));
}
