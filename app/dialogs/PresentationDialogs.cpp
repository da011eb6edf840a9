#include "app/dialogs/PresentationDialogs.h"

#include "platform/rtl/SysUtils.h"

namespace {

IPresentationDialogs* programDialogs = nullptr;
IPresentationDialogs* installedDialogs = nullptr;

} // namespace

IPresentationDialogs& GetPresentationDialogs()
{
    if (installedDialogs)
        return *installedDialogs;
    // The album window hands over the program's own before it can open any of them.
    if (!programDialogs)
        throw Exception(QStringLiteral("The presentation dialogs are not installed."));
    return *programDialogs;
}

IPresentationDialogs* SetPresentationDialogs(IPresentationDialogs* Dialogs)
{
    IPresentationDialogs* previous = installedDialogs;
    installedDialogs = Dialogs;
    return previous;
}

void SetProgramPresentationDialogs(IPresentationDialogs* Dialogs)
{
    programDialogs = Dialogs;
}
