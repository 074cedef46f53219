// Sanitizer builds only: fontconfig keeps its configuration and font caches
// until the process ends, which the leak checker would report at the exit of
// every process that drew text; the speech client library drops two texts
// when it finds no speech service.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:spd_open2\n";
}

// That library has no frame pointers: allocations are unwound the slow way
// to be matched.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
