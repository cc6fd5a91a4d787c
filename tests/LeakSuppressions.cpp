#include <cstdlib>

// Leaks of system libraries that a test cannot free, for LeakSanitizer:
// fontconfig keeps its configuration until the process ends (Qt loads it for
// every window). Linked into every test binary, with the settings below.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The storage layer's waits for the disk are skipped in tests: SIGKILL keeps
// what the system cached, and power cuts are replayed from the observed
// writes, so the syncs only cost time. A test process that wants them (a
// writer that is to be killed while it waits) sets QUV_TEST_DISK_SYNCS.
extern "C" bool quv_skip_disk_syncs() { return std::getenv("QUV_TEST_DISK_SYNCS") == nullptr; }
