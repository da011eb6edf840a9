// The program. Its main window is not built yet: until then it installs its dialogs and
// reports its version.

#include "app/ui/SkinnedDialogService.h"
#include "controls/dialogs/DialogHelpers.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Windows are laid out for 96 pixels per inch; this must come before the application.
    SetScreenPixelsPerInch(96);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fotarium"));
    QApplication::setApplicationVersion(QStringLiteral(FOTARIUM_VERSION));
    TProgramDialogs dialogs;
    std::printf("Fotarium %s\n", FOTARIUM_VERSION);
    return 0;
}
