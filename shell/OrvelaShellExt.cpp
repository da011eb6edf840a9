// orvelashellext FILE...: the file manager's "Import into Fotarium album ..." action. It
// runs the steps of the context-menu handler for the files it was given.

#include "shell/CtxMenuImportPics.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList files;
    for (const QString& arg : QCoreApplication::arguments().mid(1))
        files << QFileInfo(arg).absoluteFilePath();
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: orvelashellext FILE...\n");
        return 2;
    }
    TCtxMenuImportPics handler;
    TMenu menu;
    if (FAILED(handler.Initialize(&files)) || handler.QueryContextMenu(menu, 0, 0, 0, CMF_NORMAL) != SuccessWithCount(1))
        return 1;
    if (FAILED(handler.InvokeCommand({}))) {
        std::fprintf(stderr, "orvelashellext: Fotarium could not be started\n");
        return 1;
    }
    return 0;
}
