#include "filehandler.h"

#include <QFileInfo>

static FileHandler *s_instance = nullptr;

FileHandler::FileHandler(QObject *parent)
    : QObject(parent)
{
    s_instance = this;
}

FileHandler *FileHandler::instance()
{
    return s_instance;
}

QString FileHandler::bundleFolderPath(const QString &path)
{
    QString folder = path;
    for (int level = 0; level < 3; ++level)
        folder = QFileInfo(folder).absolutePath();
    return folder;
}
