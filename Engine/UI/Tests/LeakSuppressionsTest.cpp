// fontconfig keeps its configuration and font caches until the process ends;
// the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
