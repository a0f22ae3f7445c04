#pragma once

#include <cstdio>

#include <QElapsedTimer>
#include <QString>

#include "run/progressmeter.h"

// How a quiet run goes, for a person at a terminal: one line on `stream`
// with the package, the events done and the percentage, drawn at most ten
// times a second and cleared when the meter ends. Main makes one only when
// standard error is a terminal; a script's output stays as it was.
class TerminalProgress : public ProgressMeter
{
public:
    explicit TerminalProgress(FILE *stream);
    ~TerminalProgress() override;

    bool progress(int value, int total) override;
    void status(const QString &text) override;
    bool showsStatus() const override { return false; }
    void beginPackage(const Package *package) override;

private:
    FILE *const m_stream;
    QString m_package;
    QElapsedTimer m_sinceDrawn;
    bool m_drawn = false;
};
