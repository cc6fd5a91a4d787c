#pragma once
// The books program's file services: built-in resources by name, the kind
// of a file from its first bytes, whole text files, copying and moving files
// (the copies of books files for backup, restore and year opening), folders,
// the desktop's "open", and most-recently-used lists kept in files.
#include <string>
#include <string_view>

#include "app/data/services/Resources.h"
#include "app/data/services/Texts.h"

namespace quv {

// The bytes of the built-in resource of that file-like name ("kat_art.txt"
// is "KAT_ART_TXT"); empty when there is none. The resources are
// Windows-1252 text.
std::string LoadResText(std::string_view name, std::string_view type = RT_RCDATA);

// What the first bytes show: "bmp", "jpg", "png", "wmf", "ico", "gif" (only
// "GIF89a"), "pdf", "exe", "rtf", "vlm" (a database file of our engine),
// "tdbd", "cds", "mdb", "doc"; empty when none fits.
std::string FileKindOf(std::string_view bytes);
// FileKindOf of a file's first 12 bytes; empty when it is missing,
// unreadable or no plain file (a folder, a named pipe, a device). The file is
// closed again before the call returns.
std::string FileKind(std::string_view file);

// A text file as UTF-8: bytes that are valid UTF-8 with at least one
// multi-byte character are taken as UTF-8 (a leading byte-order mark
// dropped), others as Windows-1252. Empty when the file does not exist.
std::string LoadText(std::string_view file);
// Writes the bytes as the file's whole content (replacing it at once), or
// with `append` adds them at the end of an existing file. True; failures raise.
bool SaveText(std::string_view bytes, std::string_view file, bool append = false);

// A non-empty text that does not end with "/" gets one.
std::string AddSlash(std::string_view folder);

// Copies a file. False, touching nothing, when the two names are equal
// ignoring case or name the same file in any spelling (a link, "./",
// "a/../"). The copy is written under a temporary name in the target's
// folder and renamed at the end, so the target is never half written; a new
// target gets the source's permissions. The bytes are copied as they are
// (files packed by the Windows "compress" tool stay packed). Raises EInOutError "Fehler beim
// Öffnen der Quelldatei \"<source>\"", "Fehler beim Öffnen der Zeildatei
// \"<target>\"" or "Fehler beim Kopieren der Datei \"<source>\"".
bool CopyFileLZ(std::string_view source, std::string_view target);
// Moves a file (the target taken against the current directory): renamed
// where it can be, else copied with CopyFileLZ and the source deleted. False
// on any failure.
bool MoveFileSafe(std::string_view source, std::string_view target);

// Whether the folder exists afterwards. Mode 0 only tests; 1 creates it with
// its parents; 2 asks "Ordner neu erstellen (<folder>)?" first. A failed
// creation shows "Der Ordner (<folder>) kann nicht erstellt werden!".
bool ChkFolder(std::string_view folder, int mode);

// The desktop's "open" on a file, folder or web address ("@" is the program
// file), with parameters for a program. Above 32 when it started, 0 when
// the target is empty or nothing could be started.
int ShellOpen(std::string_view target, std::string_view parameters = {});

// Keeps a most-recently-used list: the entry goes to the position (0: the
// top; below 0: the end) unless it is listed already below the top and the
// position is not 0; with position 0 a listed entry moves to the top. With
// max above 0 the list is cut to max entries; with a file name it is saved
// there (ExpandFile, one entry a line), failures shown as an error.
void StrHistory(std::string_view entry, TStrArr& list, std::string_view file, int max, int position);

}  // namespace quv
