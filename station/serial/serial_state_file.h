#pragma once
// The numbers' state file, changed by any number of processes on one machine (the slots of a
// station, and stations sharing the file) without two ever seeing the same state.
//
// Each change takes an exclusive lock on a file beside the state, FILE.lock (flock on Linux,
// LockFileEx on Windows; never removed, since removing it would let two holders lock two files),
// reads the state, writes the changed text to FILE.tmp, flushes it to the disk, and renames it
// over FILE (on Linux the folder is flushed too, so that the rename itself is on the disk). The
// state on disk is therefore always one whole version, the old or the new, whatever moment the
// power goes; a change is on the disk before UpdateStateFile returns, so before the number it
// hands out is used. An update in place (one pwrite and fsync) could leave half a state after a
// power cut; the rename cannot.
//
// The steps (lock, read, change, compare, replace) are written once, in serial_state_file.cpp;
// the platform's part is the lock, the read and the durable replace: serial_state_file_posix.cpp,
// serial_state_file_win32.cpp.
//
// Threads: any; one process may call it from several threads (each call opens its own lock).
// Time-outs: none; the lock is held only for one read and one write.

#include <functional>
#include <string>

// Gets the state's text (bExists: false, and the text empty, when there is no file yet) and may
// change it; false with strError to leave the file as it is.
using StateChange = std::function<bool(std::string& strText, bool bExists, std::string& strError)>;

// Runs change on the file at strPath under the lock; a changed text (or any, when there was no
// file) replaces the file durably.
// False with strError ("path: reason") when the file cannot be locked, read or replaced, or when
// change says so.
bool UpdateStateFile(const std::string& strPath, const StateChange& change, std::string& strError);

// The platform's part, for UpdateStateFile alone.
namespace state_file {

// Takes the exclusive lock on strLock (made when missing, never removed), runs fnLocked with it
// held and lets it go. False with strError ("path: reason") when the lock cannot be taken, or
// when fnLocked returns false (having set strError).
bool WithLock(const std::string& strLock, const std::function<bool()>& fnLocked, std::string& strError);
// The whole file into strText; no file is bExists false and an empty text.
bool Read(const std::string& strPath, std::string& strText, bool& bExists, std::string& strError);
// strText written to FILE.tmp, flushed to the disk and renamed over strPath, the rename on the
// disk too before it returns.
bool Replace(const std::string& strPath, const std::string& strText, std::string& strError);

}  // namespace state_file
