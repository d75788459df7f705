// The installer's follow-up actions, run by the script passes: Presetup and
// Setup programs, Delete, Shortcut, and the temporary folder of TempMode.
// Every action is silent on failure and records no exit code, except a
// Shortcut whose subfolder would leave its place's folder. The system
// work goes through platform/system_actions.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/sfx_script.h"

namespace qbx {

// Presetup (beforeExtraction) and Setup. The command is split into program
// and parameters at the first blank outside double quotes (a quoted program
// path may hold blanks); script.commandTail is appended to the parameters.
// A command of kProgramCommandLimit characters or more does nothing. A
// Presetup whose program does not exist (also with ".exe") does nothing.
// Presetup is always waited for, Setup only in TempMode; while waiting, the
// host's window is hidden (host may be null). A document (not a program)
// gets a pause afterwards for its program to start.
void runProgram(const SfxScript& script, ScriptHost* host, const char* command,
                bool beforeExtraction);

// The TempFolder pass of TempMode: chooses the first free "QbxSFX<n>" in the
// system's temporary folder as destination (script.tempFolder, shown by the
// host; nothing is created yet) and, unless the value is empty or the silent
// switch was given, asks the value's question. Any answer but Yes sets
// tempDeclined and the run's CancelRequested and ends the host's dialog
// with 1.
void prepareTempFolder(SfxScript& script, ScriptHost* host, const char* value);

// The Install handler's step that enters the destination (path is
// kPathSize bytes, in and out): creates every missing folder of it and makes
// it the current directory; false when that fails. In TempMode, when path is
// the folder the TempFolder pass chose, the folder is created afresh for
// this user only (the next free number when the name was taken meanwhile;
// path then changes) and recorded as this run's own.
bool enterDestination(SfxScript& script, char* path);

// At the end of the run and after a fatal error, when TempMode is on:
// deletes the temporary folder with everything in it, but only the one
// this run created (never after a declined question, never any other
// folder). The current directory moves to its parent first.
void removeTempFolder(SfxScript& script);

// Delete: removes the files and folders matching value (a name or mask
// relative to the current directory, the destination). A value that is
// absolute, climbs out of the destination ("..") or passes through a link
// does nothing. A file that cannot be deleted is moved aside as
// "<name>.<n>.tmp" and, on Windows NT, deleted at the next restart. When
// the folder the mask searches is the root of a drive or share, a value
// with wildcards never deletes a folder: the command stops at the first
// matching folder.
void deleteByMask(const char* value);
// The current directory counts as the root of a drive or share: fewer than
// 4 characters, or not longer than its root (X:\, \\server\share\).
bool isDriveOrShareRoot(const char* directory);

// Whether a Shortcut's subfolder part stays below the place's folder: not
// absolute ("\x", "/x"), no UNC ("\\server\share") or device form, no
// drive letter or other colon, and no part made of two dots or more
// (blanks beside them included, as Windows drops them at the end of a
// name). Empty is below.
bool isConfinedSubfolder(const char* subfolder);

// Shortcut, from the six parts of its value: location letter (P programs
// menu, S start menu, T start-up, anything else the desktop), target with
// optional arguments, subfolder, description, link name, icon. A subfolder
// that is not confined (isConfinedSubfolder) creates nothing: an error
// line and the create-error exit code, the one failure this action
// reports.
void createShortcutCommand(const char* const parts[kScriptParts]);

}  // namespace qbx
