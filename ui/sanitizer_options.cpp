// Linked into each program that runs the dialog (tarnwick and its tests), never into a library:
// the sanitizer runtime only finds it in the executable.

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer: its own allocations and copies, synchronised in ways
// the sanitizer cannot see, are left out; everything our code does is still checked.
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif
