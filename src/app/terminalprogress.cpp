/*
 * Draws a quiet run's progress over itself on one terminal line. `beginPackage` keeps the name
 * that the following `progress` calls show, and `m_drawn` tells both the time limit and the
 * destructor whether a line is on the screen.
 */
#include "terminalprogress.h"

#include <QCoreApplication>

#include "model/package.h"

namespace {

// Back to the start of the line and clear it.
const char clearLine[] = "\r\033[K";

} // namespace

TerminalProgress::TerminalProgress(FILE *stream)
    : m_stream(stream)
{
}

TerminalProgress::~TerminalProgress()
{
    if (m_drawn) {
        fputs(clearLine, m_stream);
        fflush(m_stream);
    }
}

bool TerminalProgress::progress(int value, int total)
{
    // The timer is started by the first drawing, so `m_drawn` is tested first.
    if (m_drawn && m_sinceDrawn.elapsed() < 100)
        return true;
    // Widened before multiplying: 30,000,000 events times 100 would overflow an int. Rounds down,
    // so 2 of 3 shows 66; a total of 0 shows 100.
    const int percent = total > 0 ? int(qint64(value) * 100 / total) : 100;
    const QString line = QCoreApplication::translate("Installer", "%1: %2 of %3 events (%4%)")
                                 .arg(m_package)
                                 .arg(value)
                                 .arg(total)
                                 .arg(percent);
    // Clearing first keeps the tail of a longer line from showing behind a shorter one.
    fputs(clearLine, m_stream);
    fputs(line.toLocal8Bit().constData(), m_stream);
    // The line has no line break, so a buffered stream could hold it back.
    fflush(m_stream);
    m_drawn = true;
    m_sinceDrawn.start();
    return true;
}

void TerminalProgress::status(const QString &)
{
}

void TerminalProgress::beginPackage(const Package *package)
{
    m_package = package->name();
}
