#pragma once
// The presentation dialogs the album window opens: the properties of a presentation, of a
// cover page and of a map section, the preview, the preview pages of the photo service and
// the photo order. The program installs its own (the album window's unit); tests install
// recording doubles.

#include "model/OrvelaIntf.h"
#include "model/presentation/MapEntries.h"
#include "model/presentation/PresentationPreview.h"

class QWidget;

class IPresentationDialogs {
public:
    virtual ~IPresentationDialogs() = default;
    // "Properties"; true on OK.
    virtual bool EditComposition(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaComposition* Composition) = 0;
    // "Cover Properties"; the dialog writes the item.
    virtual void EditCover(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaCompositionItem* Item) = 0;
    // "Map Section Properties" for use in a presentation; the dialog writes the item.
    virtual void EditMapCover(QWidget* Owner, IOrvelaDatabase* Album, const TMapEntryList& AlbumMaps,
                              IOrvelaCompositionItem* Item) = 0;
    // "Presentation Preview", owned by the album window.
    virtual void PreviewComposition(QWidget* AlbumWindow, IOrvelaDatabase* Album, IOrvelaComposition* Composition,
                                    uint16_t ThumbClass, const TMapEntryList& AlbumMaps) = 0;
    // The preview pages of a presentation, with a progress window of the main window.
    virtual void PreparePreview(IOrvelaDatabase* Album, const TMapEntryList& GlobalMaps, TPreviewEntryList& Entries,
                                IOrvelaComposition* Composition, uint16_t ThumbClass, IObjectLoader* Loader,
                                const TMapEntryList& AlbumMaps) = 0;
    // The online photo order of the prepared pages.
    virtual void OrderPresentation(QWidget* AlbumWindow, IOrvelaDatabase* Album, const TPreviewEntryList& Entries,
                                   uint16_t PictureClass, IObjectLoader* Loader) = 0;
};

// The installed dialogs; the program's own until another is installed.
IPresentationDialogs& GetPresentationDialogs();
// Installs dialogs (none: the program's own again) and answers the previous ones; the
// caller keeps ownership.
IPresentationDialogs* SetPresentationDialogs(IPresentationDialogs* Dialogs);
// The program's own, which the album window hands over once; asking before raises.
void SetProgramPresentationDialogs(IPresentationDialogs* Dialogs);
