// The GPS layer's tests link the GPS library itself, which carries its own copy of the base
// library, so the base library's globals exist twice with the same definition. Only
// duplicates that differ in size are reported here.
extern "C" const char* __asan_default_options()
{
    return "detect_odr_violation=1";
}
