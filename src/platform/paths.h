// Pure string routines on Windows-style paths ("\" and "/" both separate; a
// drive prefix is any character followed by ":" at the start). Narrow paths
// are in the ANSI code page and scanned multi-byte aware unless a routine
// says byte-wise. None of them touches the file system.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"
#include "platform/limits.h"

namespace qbx {

inline bool isSeparator(unsigned c) { return c == '\\' || c == '/'; }

// Whether output names obey the Windows rules: there a ":" inside a name
// opens a stream of another file or folder, and a device name (CON, NUL.txt)
// opens the device in any folder. Elsewhere both are ordinary file names.
#ifdef _WIN32
inline constexpr bool kWindowsNameRules = true;
#else
inline constexpr bool kWindowsNameRules = false;
#endif

// The position after the last separator; "C:readme" gives "readme"; else the
// path itself.
const char* nameOf(const char* path);
char* nameOf(char* path);
const wchar16* nameOf(const wchar16* path);
wchar16* nameOf(wchar16* path);
// The last character of the path; the path itself when empty.
const char* lastCharOf(const char* path);
// The last "." of nameOf(path); null when the name has none.
const char* extensionOf(const char* path);
char* extensionOf(char* path);
// extensionOf exists and the text after its "." equals extension (no dot),
// ignoring case.
bool hasExtension(const char* path, const char* extension);
// The wide path when given and not empty holds "*" or "?"; else the narrow
// path (when given) does.
bool hasWildcards(const char* path, const wchar16* widePath);
// Everything before nameOf(path), the trailing separator included, cut to
// the output buffer.
void directoryPartOf(const char* path, char* output, size_t outputSize = kPathSize);
void directoryPartOf(const wchar16* path, wchar16* output, size_t outputUnits = kPathSize);
// Removes the name and the separator before it, keeping a drive root's
// separator: C:\dir\file -> C:\dir, C:\file -> C:\, C:file -> C:, \file -> \.
void cutName(char* path);
void cutName(wchar16* path);
// Drops drive letters, \\server\share\ prefixes, leading separators and dots
// and everything up to the last \..\ so that the path stays below the
// destination. Returns a pointer into path; when output is given, the result
// is also copied there (at most 1023 characters; output may be path itself).
const char* safeRelativePath(const char* path, char* output);
const wchar16* safeRelativePath(const wchar16* path, wchar16* output);
// False when empty, holding ":" from the third byte on, a character below 32
// or one of ?*<>|". The wide form applies the same rules to UTF-16 units.
bool isValidName(const char* name);
bool isValidName(const wchar16* name);
// Some component of the path is a name Windows opens as a device in any
// folder: CON, PRN, AUX, NUL, COM0..COM9, LPT0..LPT9, CONIN$, CONOUT$ in any
// case, alone or before an extension, a stream name or trailing blanks
// ("aux.log", "NUL.tar.gz", "com1 .txt"); the wide form also knows COM and
// LPT with a superscript digit. Names that only begin so ("CONSOLE",
// "com10") are ordinary.
bool hasDeviceName(const char* path);
bool hasDeviceName(const wchar16* path);
// strict: ?*<>|" and characters below 32 become "_"; else only ?*. In both
// modes a ":" from the third byte on becomes "_".
void replaceInvalidChars(char* name, bool strict);
// Every "/" becomes "\". With an output buffer other than the source, the
// source is copied first (an output that is too small ends up empty);
// without one the source changes in place.
void slashesToBackslashes(char* source, char* output, size_t outputSize);
// "A:" .. "Z:" (either case) at the start.
bool isDriveLetterPath(const char* path);
// "X:\" for a drive path; "\\server\share\" for a network path; else empty.
void pathRoot(const char* path, char* output, size_t outputSize = kPathSize);
// The number after the last ";" of the name (the wide name's when the narrow
// one gives 0); with cut, both names end at their ";". 0 when none.
uint32_t takeVersionSuffix(char* name, wchar16* wideName, bool cut);

}  // namespace qbx
