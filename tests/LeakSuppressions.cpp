// Leaks of system libraries that a test cannot free, for LeakSanitizer:
// fontconfig keeps its configuration until the process ends (Qt loads it for
// every window). Linked into every test binary.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
