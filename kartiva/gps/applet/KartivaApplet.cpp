// kartivaapplet: the desktop's entry "Kartiva" for configuring the GPS receivers of the
// component family. It shows its window modally and ends when the window is closed.

#include "kartiva/gps/applet/AppletDialogService.h"
#include "kartiva/gps/applet/MainForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kartivaapplet"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(SAppletCaption));
    TAppletDialogService dialogs;
    const TScopedDialogService scoped(&dialogs);
    TMainForm form;
    form.exec();
    return 0;
}
