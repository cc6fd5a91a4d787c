#pragma once
// Under callgrind started with --collect-atstart=no, only what lies between
// QUV_COUNT_ON() and QUV_COUNT_OFF() is counted: a benchmark's timed part
// without its set-up. Without the valgrind headers both do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUV_COUNT_ON() CALLGRIND_TOGGLE_COLLECT
#define QUV_COUNT_OFF() CALLGRIND_TOGGLE_COLLECT
#else
#define QUV_COUNT_ON()
#define QUV_COUNT_OFF()
#endif
