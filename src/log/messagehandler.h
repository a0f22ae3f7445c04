#pragma once

#include <QtGlobal>

// The toolkit's diagnostics go to standard error as they are: UTF-8, no type
// or context, no added line break.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);
