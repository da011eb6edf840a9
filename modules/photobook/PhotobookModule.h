#pragma once
// The photobook module's object on the presentation-module frame: Configure opens the
// photobook dialog on its design page, Execute on its export page; the export page's
// three buttons print, save and order the book.

#include "modules/frame/OutputModule.h"
#include "modules/photobook/PhotobookOutput.h"

class QWidget;

extern const char* const SSaveAsFmt;   // "Save %s as"
extern const char* const SPdfFilter;   // "PDF-Datei|*.pdf"
extern const char* const SNoPrinter;   // "No printer installed"

// The photobook's values for the host.
const TModuleValues& PhotobookValues();

class TPhotobookModule : public TOutputModule {
public:
    TPhotobookModule();

    // An output object for the parent window with everything the host handed over.
    ComPtr<TOutput> PrepareOutput(const TModuleRun& Run) const;
    // Shows the dialog on the design or the export page until it closes.
    void ShowDialog(const TModuleRun& Run, bool Design);

protected:
    bool DoConfigure(const TModuleRun& Run) override;
    ComPtr<IOrvelaOutputRunner> DoExecute(const TModuleRun& Run) override;
};

// The export page's buttons.
void PrintPhotobook(TOutput& Output, QWidget* Owner, int FormatIndex);
void SavePhotobook(TOutput& Output, QWidget* Owner, int FormatIndex);
