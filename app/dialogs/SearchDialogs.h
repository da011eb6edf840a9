#pragma once
// The quick search ("Quick Search") and the detail search ("Search Pictures") as the
// album window asks them. The dialogs register themselves here when they are built; until
// then no search dialog is installed and the search commands do nothing. Tests install
// recording fakes.

#include "model/OrvelaIntf.h"

// The quick search's answers besides OK (1) and Cancel.
inline constexpr int srQuickOK = 1;
inline constexpr int srDetailSearch = 6;

class ISearchDialogs {
public:
    virtual ~ISearchDialogs() = default;
    // "Quick Search": answers srQuickOK with its options (none for an empty text),
    // srDetailSearch with the same options, anything else for Cancel.
    virtual int QuickSearch(ComPtr<IOrvelaSearchOptions>& Options) = 0;
    // "Search Pictures" on the album with the preset options (or none): true on OK, when it
    // has filled the program's search options object (GetSearchOptions).
    virtual bool DetailSearch(IOrvelaDatabase* Album, IOrvelaSearchOptions* Preset) = 0;
};

// The installed dialogs (none until one is installed).
ISearchDialogs* GetSearchDialogs();
// Installs dialogs (none: removes them) and answers the previous ones; the caller keeps
// ownership.
ISearchDialogs* SetSearchDialogs(ISearchDialogs* Dialogs);
