#include "app/dialogs/PresentationDialogs.h"

namespace {

// Until the program hands over its own: nothing opens.
class TNoPresentationDialogs : public IPresentationDialogs {
public:
    bool EditComposition(QWidget*, IOrvelaDatabase*, IOrvelaComposition*) override { return false; }
    void EditCover(QWidget*, IOrvelaDatabase*, IOrvelaCompositionItem*) override {}
    void EditMapCover(QWidget*, IOrvelaDatabase*, const TMapEntryList&, IOrvelaCompositionItem*) override {}
    void PreviewComposition(QWidget*, IOrvelaDatabase*, IOrvelaComposition*, uint16_t, const TMapEntryList&) override {}
    void PreparePreview(IOrvelaDatabase*, const TMapEntryList&, TPreviewEntryList&, IOrvelaComposition*, uint16_t,
                        IObjectLoader*, const TMapEntryList&) override
    {
    }
    void OrderPresentation(QWidget*, IOrvelaDatabase*, const TPreviewEntryList&, uint16_t, IObjectLoader*) override {}
};

TNoPresentationDialogs noDialogs;
IPresentationDialogs* programDialogs = nullptr;
IPresentationDialogs* installedDialogs = nullptr;

} // namespace

IPresentationDialogs& GetPresentationDialogs()
{
    if (installedDialogs)
        return *installedDialogs;
    return programDialogs ? *programDialogs : noDialogs;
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
