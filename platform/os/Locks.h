#pragma once
// Exclusive byte-range locks on open files, with the semantics the database
// engine relies on:
// - a locked range conflicts with every other handle, in this process or
//   another, and with the same handle (locks do not nest);
// - a failed try returns at once;
// - an unlock must name exactly a range that this handle locked;
// - closing one handle never drops another handle's locks, and a process
//   that dies loses its locks.
// Built on open-file-description locks (which follow the file description,
// not the process) plus an in-process table that makes a second lock of a
// range by any handle of this process fail as well.
#include <cstdint>

namespace plat::os {

// Takes the lock; false when any byte of the range is held (errno EAGAIN) or
// the system refused (errno set).
bool LockFileRange(int fd, int64_t offset, int64_t count);

// Releases a lock taken by LockFileRange on the same handle with the same
// range; false (errno ENOLCK) when there is none.
bool UnlockFileRange(int fd, int64_t offset, int64_t count);

// Whether any handle, of this process or another, holds a lock on any byte
// of the range. Takes nothing, so it never gets in the way of a locker.
bool IsFileRangeLocked(int fd, int64_t offset, int64_t count);

// Forgets every lock of the handle, and which file it is; call right before
// closing it, so that its number can name another file afterwards.
void ForgetFileLocks(int fd);

}  // namespace plat::os
