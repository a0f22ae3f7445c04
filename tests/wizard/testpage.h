#pragma once

#include <QSize>
#include <QString>

#include "wizard/wizardpage.h"

// A page whose every answer the test sets, and which counts the calls the
// wizard makes on it. Its answers start at the WizardPage defaults, except
// that Next moves on to the next page.
class TestPage : public WizardPage
{
public:
    explicit TestPage(const QString &name = QString(), NextAction action = NextPage)
        : action(action)
    {
        setObjectName(name);
    }

    bool isBackEnabled() const override { return backEnabled; }
    bool isCancelEnabled() const override { return cancelEnabled; }
    NextAction nextAction() const override { return action; }
    QString nextText() const override { return label.isNull() ? WizardPage::nextText() : label; }
    QString backPageName() const override { return backName; }
    QString nextPageName() const override { return nextName.isNull() ? WizardPage::nextPageName() : nextName; }
    bool isBusy() const override { return busy; }
    QString pageTitle() const override { return title; }
    QSize sizeHint() const override { return hint.isValid() ? hint : WizardPage::sizeHint(); }

    void init() override { ++initCount; }
    void activate() override { ++activateCount; }
    void deactivate() override { ++deactivateCount; }
    bool back() override { return acceptBack; }
    bool next() override { return acceptNext && WizardPage::next(); }
    bool cancel() override { return acceptCancel; }

    NextAction action;
    bool backEnabled = false;
    bool cancelEnabled = true;
    bool busy = false;
    bool acceptBack = true;
    bool acceptNext = true;
    bool acceptCancel = true;
    QString label;
    QString title;
    QString backName;
    QString nextName;
    QSize hint;

    int initCount = 0;
    int activateCount = 0;
    int deactivateCount = 0;
};
