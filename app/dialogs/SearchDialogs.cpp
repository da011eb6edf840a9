/*
 * Keeps one process-wide pointer to the search dialogs, null until SetSearchDialogs stores one.
 */
#include "app/dialogs/SearchDialogs.h"

namespace {
ISearchDialogs* installed = nullptr;
}

ISearchDialogs* GetSearchDialogs()
{
    return installed;
}

ISearchDialogs* SetSearchDialogs(ISearchDialogs* Dialogs)
{
    ISearchDialogs* previous = installed;
    installed = Dialogs;
    return previous;
}
