#pragma once
// The further exports of the test library orvelaframetest, for tests that load it. A test
// of the program's side includes only this: the frame's TOutputModule and the program's
// share their name, and one test program links only one of the two.

#include <atomic>

class IDialogService;

// The test library's further exports, for tests that load it: the counter of live module
// objects, and a dialog service installed into the library's own copy of the album model
// (none: the one before; answers the one replaced).
using TFrameTestWatch = void (*)(std::atomic<int>* Counter);
using TFrameTestSetDialogService = class IDialogService* (*)(class IDialogService* Service);
constexpr const char* SFrameTestWatch = "FrameTestWatch";
constexpr const char* SFrameTestSetDialogService = "FrameTestSetDialogService";
