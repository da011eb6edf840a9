// libgphoto2 keeps what its camera drivers allocate and unloads the drivers, so a leak report
// cannot name them; the preview test of camera items reads through it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgphoto2\n";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
