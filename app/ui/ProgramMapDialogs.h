#pragma once
// The main window's map dialogs over the map dialogs' library: "Load map..." (the map
// properties of a chosen file, stored where the user says) and "Organize maps".

#include "app/ui/MainFormCommands.h"

class TProgramMapDialogs : public IMapDialogs {
public:
    bool ExecuteEditMapDlg(QWidget* Owner, IOrvelaDatabase* Album, int StartIndex, int StartKind,
                           TEditedMap& Map) override;
    void ExecuteConfigMapsDlg(QWidget* Owner, IOrvelaDatabase* Album, int ProjectId, IMapEntry* CurrentEntry) override;
};
