#pragma once

#include <QString>
#include <QWidget>

class Wizard;

// The base of every page of a Wizard. The wizard asks the page on show what
// its buttons may do through the virtual queries and tells it what happened
// through the virtual slots; a page overrides only what differs from the
// neutral defaults.
class WizardPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(WizardPage)

public:
    enum NextAction { NoAction = 0, NextPage = 1, FinishWizard = 2 };
    Q_ENUM(NextAction)

    WizardPage();

    Wizard *wizard() const { return m_wizard; }

    // Makes the page registered under the name current; the name must exist.
    void showPage(const QString &name);

    virtual bool isBackEnabled() const;
    virtual bool isCancelEnabled() const;
    virtual bool isNextEnabled() const;
    virtual NextAction nextAction() const;
    virtual QString nextText() const;
    virtual QString backPageName() const;
    virtual QString nextPageName() const;
    virtual bool isBusy() const;
    virtual QString pageTitle() const;

signals:
    void stateChanged();
    void requestFinish(int result);

public slots:
    virtual void init();
    virtual void activate();
    virtual void deactivate();
    virtual bool back();
    virtual bool next();
    virtual bool cancel();
    virtual void updateState();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class Wizard;

    Wizard *m_wizard = nullptr;
};
