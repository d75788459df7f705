// Message texts by string-table identifier.
#pragma once
#include <cstdint>

namespace qbx {

// Identifiers of the string table (messages.def holds the texts).
enum MessageId : int32_t {
  MsgSelectDestination = 100,
  MsgExtracting = 101,
  MsgSkipping = 102,
  MsgUnexpectedEnd = 103,
  MsgFileHeaderCorrupt = 104,
  MsgCommentHeaderCorrupt = 105,
  MsgCommentCorrupt = 106,
  MsgNotEnoughMemory = 107,
  MsgUnknownMethod = 108,
  MsgCannotOpen = 109,
  MsgCannotCreate = 110,
  MsgCannotCreateFolder = 111,
  MsgEncryptedCrcFailed = 112,
  MsgCrcFailed = 113,
  MsgPackedCrcFailed = 114,
  MsgWrongPassword = 115,
  MsgWriteError = 116,
  MsgReadError = 117,
  MsgCloseError = 118,
  MsgVolumeAbsent = 119,
  MsgUnknownFormat = 120,
  MsgExtractingFrom = 121,
  MsgNextVolume = 123,
  MsgArchiveHeaderCorrupt = 124,
  MsgClose = 125,
  MsgError = 126,
  MsgErrorsEncountered = 127,
  MsgBytes = 128,
  MsgModifiedOn = 129,
  MsgFolderNotAccessible = 130,
  MsgFilesNotCreated = 131,
  MsgFilesCorrupt = 132,
  MsgAllFiles = 133,
  MsgDeviceName = 134,
  MsgHelpFirst = 150,
  MsgHelpLast = 155,
};

// The English text of a message as the string table holds it; "" when the
// identifier has no text.
const char* englishMessage(int32_t id);

// Translates a text in place (or copies it when there is no translation);
// installed by the translated-message table once it is loaded. Null: none.
using TranslateHook = void (*)(const char* text, char* out, int32_t outSize);
void setMessageTranslator(TranslateHook hook);

// Where loadMessage takes the English text from (at most outSize - 1 bytes,
// terminated; "" for an identifier without text). The Windows module installs
// its own string table; null: the built-in table above.
using MessageSource = void (*)(int32_t id, char* out, int32_t outSize);
void setMessageSource(MessageSource source);

// The (translated) text of a message. The text lives in one of eight rotating
// 256-byte buffers: it stays valid until eight further calls.
const char* loadMessage(int32_t id);

}  // namespace qbx
