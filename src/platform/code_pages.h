// Code pages and character classes. The ANSI code page is the platform's
// (UTF-8 on POSIX), the OEM code page the platform's (437 on POSIX). Narrow
// routines step over double-byte characters when the ANSI code page is
// multi-byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"

namespace qbx {

// Lead bytes of the current ANSI code page.
struct LeadByteTable {
  bool isLead[256] = {};
  bool multiByte = false;  // the ANSI code page has characters of more than one byte
};

// The process-wide table; built by a static initialiser and again by
// buildLeadByteTable() at start-up. Tests may set it to a double-byte layout.
extern LeadByteTable leadByteTable;
void buildLeadByteTable();

// The position after the character at p: 2 bytes when *p is a lead byte
// (and the next byte is not the terminator), else 1.
const char* nextChar(const char* p);
char* nextChar(char* p);
// First / last position of the single-byte character c, never matching a
// trail byte; null when absent.
const char* findCharMb(const char* text, int c);
char* findCharMb(char* text, int c);
const char* findLastCharMb(const char* text, int c);
char* findLastCharMb(char* text, int c);

// ANSI <-> UTF-16, the whole source with its terminator. True on success.
// The output is always terminated: when too small it holds the converted
// beginning that fitted; after any other failure it is empty.
bool wideToAnsi(const wchar16* source, char* destination, size_t destinationSize);
bool ansiToWide(const char* source, wchar16* destination, size_t destinationUnits);
// Decodes UTF-8 (archived names); never fails: invalid input ends the text
// early. Writes at most destinationUnits - 1 units and a terminator.
void utf8ToWide(const char* source, wchar16* destination, size_t destinationUnits);

// OEM <-> ANSI. The output is cut to fit and terminated; ansiToOem may work
// in place (source == destination).
void oemToAnsi(const char* source, char* destination, size_t destinationSize);
void ansiToOem(const char* source, char* destination, size_t destinationSize);
// oemToAnsi into one shared 1024-byte buffer, valid until the next call.
const char* oemToAnsiCopy(const char* source);
// The OEM character upper-cased through the ANSI code page.
uint8_t upperOemChar(uint8_t c);
// One ANSI byte upper-cased on its own (bytes of multi-byte characters
// unchanged on POSIX).
uint8_t upperAnsiChar(uint8_t c);

// Locale comparison ignoring case: -1, 0 or 1.
int compareNoCase(const char* a, const char* b);
// The same over at most n bytes of each.
int compareNoCaseN(const char* a, const char* b, size_t n);

// Every character is from 0x20 to 0x7F.
bool isPlainAscii(const char* text);
bool isPlainAscii(const wchar16* text);

}  // namespace qbx
