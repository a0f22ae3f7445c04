/*
 * Writes Qt's message text to stderr, ignoring type and context.
 */
#include "messagehandler.h"

#include <cstdio>

#include <QString>

void messageHandler(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    fputs(msg.toUtf8().constData(), stderr);
}
