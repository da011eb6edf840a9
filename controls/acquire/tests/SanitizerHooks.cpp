// libgphoto2 and SANE's test backend keep what their drivers allocate (the test backend's
// reader thread is cancelled in the middle of its work), and both unload the drivers, so a
// leak report cannot name them: it shows libgphoto2's own frames (with the full unwinder)
// or only the bare thread start of the test backend's reader. Both are suppressed in this
// program; the second also hides a leak of a thread of ours here, which the acquisition
// layer's own test program (no SANE scans) still reports.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgphoto2\nleak:start_thread\n";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
