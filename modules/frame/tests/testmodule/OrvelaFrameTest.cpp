// orvelaframetest: the frame's test module as a library of its own, with its own copy of
// the album model. Not a presentation of the program: the build registers it nowhere.

#include "model/DialogService.h"
#include "modules/frame/tests/kit/FrameTestModule.h"

FOTARIUM_OUTPUT_MODULE(frametest::TFrameTestLibraryModule)

FOTARIUM_EXPORT void FrameTestWatch(std::atomic<int>* Counter)
{
    frametest::WatchLiveModules(Counter);
}

FOTARIUM_EXPORT IDialogService* FrameTestSetDialogService(IDialogService* Service)
{
    return SetDialogService(Service);
}
