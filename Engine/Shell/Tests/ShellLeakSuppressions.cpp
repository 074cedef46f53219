// fontconfig keeps its configuration and font caches until the process ends,
// and the speech client library drops two texts when it finds no speech
// service; the leak checker of sanitizer builds is told so. That library has
// no frame pointers, so allocations are unwound the slow way to be matched.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:spd_open2\n";
}

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
