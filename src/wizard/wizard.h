#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class WizardPage;

// A generic wizard dialog: a stack of pages with Back, Next and Cancel. The
// page on show decides what the buttons do and read; the wizard keeps the
// history of visited pages for Back and composes the window title.
class Wizard : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(Wizard)

public:
    explicit Wizard(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void addPage(WizardPage *page);
    WizardPage *currentPage() const;
    WizardPage *pageByName(const QString &name) const;
    WizardPage *pageAt(int index) const;

    virtual void setCurrentPage(WizardPage *page);
    virtual QString mainTitle() const;
    virtual QString nextPageName() const;
    virtual void setClipboardText(const QString &text);
    virtual bool isPageEnabled(const QString &name) const;
    virtual QString startPageName() const;

    QSize sizeHint() const override;

public slots:
    // Refused while the current page is busy: the Escape key, the window's
    // close button and a page's request alike all end here, and a busy page
    // (an install run) must not be abandoned half-way.
    void done(int result) override;
    void showVersion(bool state);
    void updateButtons();
    void onNext();
    void onBack();
    void onCancel();
    // The Escape key and the window's close button end here.
    void reject() override;
    void onClipboard();
    void onToggleVersion();

protected:
    void showEvent(QShowEvent *event) override;

    // Subclasses insert their own widgets above the page stack here.
    QVBoxLayout *mainLayout() const { return m_mainLayout; }

private:
    QVBoxLayout *m_mainLayout;
    QStackedWidget *m_pageStack;
    QPushButton *m_backButton;
    QPushButton *m_nextButton;
    QPushButton *m_cancelButton;
    QLabel *m_versionLabel;
    QMap<QString, WizardPage *> m_pagesByName;
    QList<int> m_history;
    QStringList m_disabledPageNames;
    bool m_broughtToFront = false;
};
