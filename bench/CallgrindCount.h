#pragma once
// Marks the part of a benchmark that is measured.
//  - callgrind: run with --collect-atstart=no; only what lies between
//    QUV_COUNT_ON() and QUV_COUNT_OFF() is counted.
//  - perf: run `perf record` or `perf stat` with -D -1 and
//    --control=fd:CTL,ACK, and pass the same two descriptors to the
//    benchmark as QUV_PERF_CTL_FD=CTL QUV_PERF_ACK_FD=ACK; perf then
//    samples or counts only between the marks too.
// Without either, both do nothing.
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace quvbench {

// Tells a perf session whose control descriptor the environment names to
// switch its events on or off, and waits for its answer, so that nothing
// after the mark slips in or out of the measurement.
inline void PerfControl(const char* Command) {
  static const int ctl = [] {
    const char* v = std::getenv("QUV_PERF_CTL_FD");
    return v ? std::atoi(v) : -1;
  }();
  static const int ack = [] {
    const char* v = std::getenv("QUV_PERF_ACK_FD");
    return v ? std::atoi(v) : -1;
  }();
  if (ctl < 0) return;
  if (write(ctl, Command, std::strlen(Command)) < 0) return;
  if (ack < 0) return;
  char answer[8];
  if (read(ack, answer, sizeof answer) < 0) return;
}

}  // namespace quvbench

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUV_CALLGRIND_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define QUV_CALLGRIND_TOGGLE()
#endif
#define QUV_COUNT_ON()                        \
  do {                                        \
    quvbench::PerfControl("enable\n");        \
    QUV_CALLGRIND_TOGGLE();                   \
  } while (0)
#define QUV_COUNT_OFF()                       \
  do {                                        \
    QUV_CALLGRIND_TOGGLE();                   \
    quvbench::PerfControl("disable\n");       \
  } while (0)
