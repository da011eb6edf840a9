#pragma once
// The program's quick and detail search dialogs behind the album window's search commands;
// the program installs one with SetSearchDialogs.

#include "app/dialogs/SearchDialogs.h"

class TProgramSearchDialogs : public ISearchDialogs {
public:
    int QuickSearch(ComPtr<IOrvelaSearchOptions>& Options) override;
    bool DetailSearch(IOrvelaDatabase* Album, IOrvelaSearchOptions* Preset) override;
};
