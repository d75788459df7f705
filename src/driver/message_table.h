// The translated-message table. A translated program file carries, after the
// module and before the appended archive, a text block that starts with the
// marker "***messages**". Each entry line is
//     8-digit-key="translated text"
// where the key is the CRC-32 of a one-character prefix, an optional
// qualifier and the English text. The block is found once at start-up, kept
// decoded in memory (escapes resolved, line ends turned into form feeds) and
// only read afterwards.
//
// One installer may carry several languages: the block is then a run of
// sections, each a block of its own that ends with a zero byte, the next
// one's marker following at once. A section's marker line may declare its
// language and the code page its texts are written in:
//     ***messages** language=de code-page=1252
// A module that knows only one block reads the first section (the zero
// byte ends it). Given several, the module takes the section of the user's
// language whose code page the system shows, and none (English) when no
// section fits; given one, it takes that one whatever it declares.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/archive_signature.h"

namespace qbx {

// Sequential reading with seeks: the program file in the module, memory in
// the tests.
class BlockReader {
 public:
  virtual int64_t tell() = 0;
  // Count read (smaller at the end), -1 on failure.
  virtual int32_t read(void* buffer, int32_t size) = 0;
  virtual bool seekTo(int64_t position) = 0;

 protected:
  ~BlockReader() = default;
};

// Selects the key prefix.
enum class TranslationKind : int32_t {
  StringTableText = 0,  // 's': string-table messages
  DialogText = 1,       // '$': dialog titles and control texts, scale, direction
};

// The search for the block reads chunks of 8 KiB that overlap by 16 bytes,
// as many as cover the module's own search for its archive (64 of them; more
// in a build whose window is wider).
constexpr int32_t kMessageChunkSize = 8192;
constexpr int32_t kMessageChunkOverlap = 16;
constexpr int32_t kMessageSearchChunks =
    static_cast<int32_t>((kModuleSearchSize + kSignatureSize) / (kMessageChunkSize - kMessageChunkOverlap));

// Largest block (or section) read from the program file.
constexpr int32_t kMessageBlockSize = 65536;
// Most sections looked at in a multi-language block.
constexpr int32_t kMaxLanguageSections = 64;
// Longest language tag kept from a marker line.
constexpr int32_t kLanguageTagSize = 36;
// Buffer sizes the callers translate into.
constexpr int32_t kMessageTextSize = 256;
constexpr int32_t kDialogTextSize = 1024;
constexpr int32_t kDialogScaleSize = 512;

// The user's side of the choice among a block's sections.
struct LanguagePreference {
  const char* languages = "";  // BCP 47 tags, most preferred first, ':' between
  uint32_t codePage = 0;       // the code page the system shows narrow texts in
};

// What a section's marker line declares; an empty language and code page 0
// when it declares nothing.
struct SectionLabel {
  char language[kLanguageTagSize] = {};
  uint32_t codePage = 0;
};

// Reads the declarations of a marker line (the text from the marker up to
// the end of its line, or of text).
SectionLabel readSectionLabel(const char* text, int32_t length);

// The index of the section to show among count labels, -1 for none (the
// English texts): for each preferred language in turn, a section of that
// very tag, else one of the same language (Chinese of the same script),
// whose code page is the preference's or undeclared. English among the
// preferences ends the search with none.
int32_t chooseSection(const SectionLabel* labels, int32_t count, const LanguagePreference& preference);

class MessageTable {
 public:
  MessageTable() = default;
  ~MessageTable();
  MessageTable(const MessageTable&) = delete;
  MessageTable& operator=(const MessageTable&) = delete;

  // Loads the block from the program file. A path without any separator is
  // taken relative to the folder of programPath; when programPath has no
  // separator either, nothing is loaded. Every failure leaves the table
  // empty (no translation, nothing reported). True when a block was found.
  bool load(const char* path, const char* programPath);
  // The search and decoding on an open file, read from its start: up to
  // kMessageSearchChunks chunks are searched for the marker;
  // the archive signature before any marker means there is no block.
  // With several sections, the one chooseSection picks for the user's
  // languages and the system's code page (platform/user_language.h).
  bool loadFrom(BlockReader& reader);
  bool loadFrom(BlockReader& reader, const LanguagePreference& preference);
  // Decodes a block held in memory (the bytes from the marker on).
  bool loadFromBytes(const void* bytes, int32_t size);
  void clear();

  // Writes the translation of text, or the text itself, into out (outSize
  // bytes, always terminated; out may be text). qualifier may be null.
  // Messages are formats: a message translation whose conversions ("%s",
  // "%d"...) differ from the English text's is not used, so a faulty block
  // can never make the formatting read arguments that are not there.
  void translate(const char* text, char* out, int32_t outSize, const char* qualifier,
                 TranslationKind kind) const;
  // The value of the first entry line whose key is key (8 lower-case hex
  // digits): points at the first byte after the opening quote; *length is
  // the text's length up to the last quote of the line. Null when none.
  const char* findEntry(const char* key, int32_t* length) const;

  // The horizontal and vertical scale of a dialog in per cent, from the
  // translation of the empty text qualified by the template name
  // ("150*100"); 100 and 100 without one.
  void dialogScale(const char* templateName, int32_t* horizontal, int32_t* vertical) const;
  // "LTR" translated to "RTL" (qualifier "LTR", dialog kind).
  bool translatesToRightToLeft() const;

  bool hasBlock() const { return data_ != nullptr; }
  int32_t size() const { return size_; }
  const char* data() const { return data_; }
  // The language the loaded section declares ("" when none).
  const char* language() const { return label_.language; }

  // Set from detectDirection by the front end; read by its dialog hook.
  bool rightToLeft = false;

 private:
  bool takeSection(BlockReader& reader, int64_t position);

  char* data_ = nullptr;
  int32_t size_ = 0;
  SectionLabel label_;
};

// True when translated (its first translatedLength bytes, up to a zero byte)
// holds the same conversions as english, in the same order ("%%" is none).
bool sameConversions(const char* english, const char* translated, size_t translatedLength);

// The key of a text: CRC-32 (start 0xFFFFFFFF, complemented at the end) over
// the kind's prefix byte, the qualifier's bytes and the text's bytes, printed
// as 8 lower-case hex digits into key (9 bytes).
void translationKey(const char* text, const char* qualifier, TranslationKind kind, char* key);

// The process-wide table, empty until loaded.
extern MessageTable messageTable;

// Makes loadMessage translate through messageTable.
void installMessageTranslator();

}  // namespace qbx
