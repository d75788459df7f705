// The translated-message block the packer puts between the module and the
// archive (driver/message_table.h reads it): one section per language, each
//     ***messages** language=TAG code-page=N      CR LF
//     key="translated text"                        CR LF   (one per entry)
//     ...
//     a zero byte
// where the key is the CRC-32 of the kind, the dialog and the English text
// in eight lower-case hex digits. Texts are in the language's Windows code
// page for a Windows module and in UTF-8 for the Linux module. In a text a
// backslash is written "\\" and a line break "\n" (byte by byte, after the
// conversion: a double-byte character whose second byte is a backslash
// stays whole).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qbxpack/archive_writer.h"
#include "qbxpack/translation_source.h"

namespace qbx::pack {

struct Translation {
  std::string language;  // BCP 47 tag
  std::string source;    // its file, for messages
  std::vector<TranslationEntry> entries;
};

// A translation to put behind the module: its language and source file.
struct TranslationFile {
  std::string language;
  std::string path;
};

// The block for a module: every file's section in order, the texts in the
// module's code page. False with a message (nothing usable written).
bool buildTranslationBlock(const std::vector<TranslationFile>& files, bool linuxModule, Bytes& block,
                           std::string& error, std::vector<std::string>& warnings);

// The code page a module's texts are written in: UTF-8 for the Linux
// module, the language's Windows code page for a Windows one (0: unknown).
uint32_t translationCodePage(const std::string& language, bool linuxModule);

// Appends one section. False with "SOURCE: line N: ..." in error when an
// entry cannot be written: a message translation that does not keep the
// English text's placeholders in order, a character the code page lacks,
// an empty translation, a scale that is not "width*height", or a section
// larger than the module reads. A text translated twice: the first counts,
// and warnings says so.
bool appendTranslationSection(const Translation& translation, uint32_t codePage, Bytes& block, std::string& error,
                              std::vector<std::string>& warnings);

// Reads and parses a translation source file (UTF-8); false with a message.
bool readTranslation(const std::string& path, const std::string& language, Translation& translation,
                     std::string& error);

}  // namespace qbx::pack
