#pragma once

#include <QStringList>

#include "log/loghandler.h"

// Installs a global LogHandler for its own lifetime and keeps every line
// logged through it, in order.
class LogCapture
{
public:
    LogCapture()
    {
        QObject::connect(&m_handler, &LogHandler::message, [this](const QString &line) { m_lines.append(line); });
    }

    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    LogHandler m_handler;
    QStringList m_lines;
};
