#pragma once
// The slideshow module's object on the presentation-module frame: its output object is
// prepared from the host's arguments, and Export saves the slideshow into a folder, onto a
// disc or into an ISO image as the export page of the settings dialog does.

#include "modules/frame/OutputModule.h"
#include "modules/slideshow/SlideshowOutput.h"

class QWidget;

// Texts of the save.
extern const char* const SSelectFmt;          // "Select %s"
extern const char* const STargetPath;         // "Target path"
extern const char* const SFolderHoldsFiles;     // "This folder already contains files and/or folders.\r\nContinue?"
extern const char* const SSaveAsFmt;          // "Save %s as"
extern const char* const SIsoImage;           // "ISO-Image"
extern const char* const SIsoFilter;          // "ISO-Image (*.iso)|*.iso"

class TSlideshowModule : public TOutputModule {
public:
    TSlideshowModule();

    // An output object for the parent window with everything the host handed over; with
    // WithServices the host services and the image lists too.
    ComPtr<TOutput> PrepareOutput(const TModuleRun& Run, bool WithServices = true) const;

protected:
    // The settings dialog is not there yet: the module says so.
    bool DoConfigure(const TModuleRun& Run) override;
    // Saves the slideshow of the presentation's settings; no runner.
    ComPtr<IOrvelaOutputRunner> DoExecute(const TModuleRun& Run) override;
};

// The export page's "Save ...": the settings with the projector and the web pages asked
// for, a burner offering the drives and the image recorder, the folder dialog with them;
// a folder that holds anything is confirmed first, the image recorder asks for the image
// file (Cancel ends the save); then the output's save run. False when the user ended it.
bool SaveSlideshow(TOutput& Output, QWidget* Owner);
