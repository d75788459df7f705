#include "qbxpack/pack_commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/archive_reader.h"
#include "base/error_state.h"
#include "crypto/crc32.h"
#include "platform/code_pages.h"
#include "platform/text.h"
#include "qbxpack/create_coding.h"
#include "qbxpack/create_plan.h"
#include "qbxpack/entry_encryption.h"
#include "qbxpack/entry_pipeline.h"
#include "qbxpack/volume_writer.h"
#include "qbxpack/module_advice.h"
#include "qbxpack/module_identity.h"
#include "qbxpack/system_memory.h"

namespace qbx::pack {
namespace fs = std::filesystem;

namespace {

// Names are UTF-8 everywhere in the packer (on Windows the program's code
// page is UTF-8); the file system library is told so explicitly, since it
// would otherwise convert narrow names with the C library's locale.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

bool readWhole(const std::string& path, Bytes& out) {
  std::string ignored;
  return readEntryData(path, out, ignored);
}

// A file copied into the archive as it is read.
bool storeFile(ArchiveWriter& writer, const PlannedEntry& source, std::string& error) {
  std::FILE* file = std::fopen(source.path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open \"" + source.path + "\"";
    return false;
  }
  EntrySpec desc = source.desc;
  desc.unpackedSize = source.size;  // reserves high sizes for files of 4 GiB and more
  bool ok = writer.beginEntry(desc);
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t total = 0;
  std::vector<uint8_t> buffer(1 << 20);
  while (ok) {
    size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got == 0) break;
    crc = Crc32::update(crc, buffer.data(), got);
    total += got;
    ok = writer.appendData(buffer.data(), got);
  }
  if (ok && std::ferror(file)) {
    error = "cannot read \"" + source.path + "\"";
    ok = false;
  }
  std::fclose(file);
  if (ok) ok = writer.finishEntry(total, ~crc);
  if (!ok && error.empty()) error = "\"" + source.path + "\": " + writer.error();
  return ok;
}

void printTime(std::ostream& out, const TimeRecord& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  out << text;
  if (t.fraction != 0) {
    std::snprintf(text, sizeof text, ".%07u", t.fraction);
    out << text;
  }
}

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

uint32_t dosTimeOf(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  if (second > 59) second = 59;  // a leap second
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
         (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
         (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

bool setEntryName(const std::string& storedName, EntrySpec& desc, std::string& error) {
  std::string backslashed = storedName;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  if (isPlainAscii(backslashed.c_str())) {
    if (backslashed.size() > kPathSize - 1) {
      error = "the name \"" + storedName + "\" is longer than 1023 characters";
      return false;
    }
    desc.nameForm = NameForm::Narrow;
    desc.name = backslashed;
    desc.wideName.clear();
    return true;
  }
  // UTF-8 to UTF-16 through the platform's conversions; a name that does not
  // come back the same is not valid UTF-8 (or too long).
  std::vector<wchar16> wide(kPathSize + 1, 0);
  utf8ToWide(backslashed.c_str(), wide.data(), wide.size());
  std::vector<char> back(4 * kPathSize + 4, 0);
  wideToAnsi(wide.data(), back.data(), back.size());
  size_t units = textLength(wide.data());
  if (backslashed != back.data()) {
    error = "the name \"" + storedName + "\" is not valid UTF-8";
    return false;
  }
  if (units > kPathSize - 1) {
    error = "the name \"" + storedName + "\" is longer than 1023 UTF-16 units";
    return false;
  }
  desc.nameForm = NameForm::NarrowPackedWide;
  desc.wideName.assign(wide.data(), wide.data() + units);
  desc.name.clear();
  // One OEM character per unit, so that the packed name can copy runs of
  // them; "?" for units with none.
  for (size_t i = 0; i < units; i++) {
    wchar16 unit = wide[i];
    char oem = '?';
    if (unit < 0x80) {
      oem = static_cast<char>(unit);
    } else if (unit < 0xD800 || unit > 0xDFFF) {
      wchar16 one[2] = {unit, 0};
      char ansi[8] = {};
      char converted[8] = {};
      if (wideToAnsi(one, ansi, sizeof ansi)) {
        ansiToOem(ansi, converted, sizeof converted);
        if (converted[0] != 0 && converted[1] == 0) oem = converted[0];
      }
    }
    desc.name.push_back(oem);
  }
  return true;
}

// Puts the translations behind the module copy. A module that carries a
// block already would keep showing that one: refused.
static bool appendTranslations(const CreateOptions& options, const ModuleIdentity& identity, Bytes& module,
                        std::string& error, std::vector<std::string>& warnings) {
  const std::string marker = std::string("**") + "*messages**";
  if (std::search(module.begin(), module.end(), marker.begin(), marker.end()) != module.end()) {
    error = "\"" + options.sfxModule + "\" carries translations already; give the plain module";
    return false;
  }
  Bytes block;
  if (!buildTranslationBlock(options.translations, identity.kind == ModuleKind::Linux64, block, error, warnings))
    return false;
  if (module.size() + block.size() > kLastInstallerArchiveOffset) {
    error = "the module with its translations takes " + std::to_string(module.size() + block.size()) +
            " bytes: the archive must start within the first " + std::to_string(kLastInstallerArchiveOffset) +
            " bytes; store fewer languages";
    return false;
  }
  module.insert(module.end(), block.begin(), block.end());
  return true;
}

bool createArchive(const CreateOptions& options, std::string& error, std::vector<std::string>& warnings,
                   CreateStats* stats) {
  error.clear();
  CreateStats counted;
  if (options.paths.empty()) {
    error = "nothing to store";
    return false;
  }
  if (options.format != 29 && options.format != 36) {
    error = "the format must be 29 or 36";
    return false;
  }
  PasswordKey key;
  const bool encrypting = !options.password.empty();
  if (encrypting && !key.set(options.password, error)) return false;
  if (options.encryptHeaders && !encrypting) {
    error = "encrypted headers need a password";
    return false;
  }
  const bool handsOff = options.format >= 36;
  Bytes script, module;
  if (!options.scriptFile.empty() && !readWhole(options.scriptFile, script)) {
    error = "cannot read the script \"" + options.scriptFile + "\"";
    return false;
  }
  if (!options.sfxModule.empty()) {
    if (!readWhole(options.sfxModule, module)) {
      error = "cannot read the module \"" + options.sfxModule + "\"";
      return false;
    }
    // The module finds its archive by searching the start of its own file
    // for the signature: the archive must start within that window. And it must be a
    // module: anything else in front of the archive makes an installer that
    // cannot run.
    if (module.size() > kLastInstallerArchiveOffset) {
      error = "the module \"" + options.sfxModule + "\" is too large (" + std::to_string(module.size()) +
              " bytes): the archive must start within the first " + std::to_string(kLastInstallerArchiveOffset) +
              " bytes";
      return false;
    }
    ModuleIdentity identity = identifyModule(module.data(), module.size());
    if (!identity.isModule) {
      error = "\"" + options.sfxModule + "\" is not a qbxsfx module: it is " + identity.reason;
      return false;
    }
    if (identity.followedByArchive) {
      error = "\"" + options.sfxModule + "\" is an installer (" + identity.line() +
              ", followed by an archive), not a module";
      return false;
    }
    adviseOnModule(identity, std::string(script.begin(), script.end()), warnings);
    // Branding rewrites the module's own resources; translations go behind it.
    if (options.branding.any() && !brandModule(module, options.branding, warnings, error)) return false;
    if (!options.translations.empty() && !appendTranslations(options, identity, module, error, warnings)) return false;
  } else if (options.branding.any()) {
    error = "--icon, --logo and --version-info brand the module of an installer: they need --sfx";
    return false;
  } else if (!options.translations.empty()) {
    error = "translations go behind a module: give --sfx too";
    return false;
  }
  const bool wholeFiles = options.coding.method != PackMethod::Store || encrypting || options.encryptHeaders ||
                          options.volumeSize != 0;
  // A normal archive codes on every thread, each with a coder of its own;
  // a solid one has one coder whatever the count.
  const unsigned threads = pipelineThreads(
      options.threads, options.coding.solid ? 0 : coderMemoryBytes(options.coding), physicalMemoryBytes());

  // Planning: the entries, their attributes and (solid `auto`) codings.
  ArchiveCoder planner(options.coding);
  PlanRequest request;
  request.paths = options.paths;
  request.archive = options.archive;
  request.wholeFiles = wholeFiles;
  // A solid stream that mixes coders must know how the next coded entry is
  // coded: plan every file first.
  request.planCodings = options.coding.solid && options.coding.method == PackMethod::Auto;
  request.threads = threads;
  std::vector<PlannedEntry> entries;
  if (!planEntries(request, planner, entries, error, warnings)) return false;
  uint64_t totalBytes = 0, doneBytes = 0;
  for (const PlannedEntry& entry : entries) totalBytes += entry.size;

  // Writing: the module, the main header and the script, then every entry
  // as the coding step hands it over, in order.
  VolumeWriter volumes(options.volumeSize, options.oldVolumeNames);
  auto failed = [&](const std::string& message) {
    error = message;
    volumes.abandon();
    return false;
  };
  PasswordHeaderEncryptor headerEncryptor(key, handsOff);
  MainSpec main;
  if (options.coding.solid) main.flags |= MainSolidArchive;
  if (options.encryptHeaders) main.flags |= MainEncryptedHeaders;
  if (encrypting) main.encryptionVersion = static_cast<uint8_t>(options.format);
  if (!volumes.open(options.archive, module, main, options.encryptHeaders ? &headerEncryptor : nullptr))
    return failed(volumes.error());
  if (!options.scriptFile.empty()) {
    EntrySpec desc = commentSpec(false);
    if (options.encryptHeaders) {
      // The module reads the script after it has asked for the password of
      // the headers, so the script is kept from view too.
      desc.unpackedSize = script.size();
      desc.dataCrc = ~Crc32::update(0xFFFFFFFFu, script.data(), script.size());
      sealEntry(key, options.format, desc, script);
    }
    if (!volumes.writeEntry(desc, script, false)) return failed(volumes.error());
  }
  // Streams and security descriptors that go with an entry.
  auto writeExtras = [&](const PlannedEntry& entry, std::string& message) {
    FileExtras found;
    auto given = options.extras.find(fs::path(entry.path).lexically_normal().generic_string());
    if (given != options.extras.end()) found = given->second;
    if (options.readExtras && !options.readExtras(entry.path, entry.folder, found, message)) return false;
    if (found.empty()) return true;
    counted.streams += found.streams.size();
    if (found.securityDescriptor) counted.securityDescriptors++;
    return addServiceBlocks(volumes, found, entry.desc.dosTime, encrypting ? &key : nullptr, options.format,
                            message);
  };
  // The progress names the next file to be written (the one being waited for).
  auto reportFrom = [&](size_t i) {
    if (!options.progress) return;
    while (i < entries.size() && entries[i].folder) i++;
    if (i < entries.size()) options.progress(entries[i].storedName, doneBytes, totalBytes);
  };
  auto writeOne = [&](size_t i, CodedEntry& coded) {
    const PlannedEntry& entry = entries[i];
    std::string message;
    if (entry.folder) {
      if (!volumes.writeEntry(entry.desc, {}, false)) return failed(volumes.error());
      if (!writeExtras(entry, message)) return failed(message);
      counted.folders++;
      return true;
    }
    counted.files++;
    doneBytes += entry.size;
    if (entry.streamed) {
      if (!storeFile(volumes.writer(), entry, message)) return failed(message);
      counted.stored++;
      counted.unpackedBytes += entry.size;
      counted.packedBytes += entry.size;
    } else {
      if (!coded.error.empty()) return failed(coded.error);
      (coded.coding == EntryCoding::Lz ? counted.lz : coded.coding == EntryCoding::Ppm ? counted.ppm : counted.stored)++;
      counted.x86Blocks += coded.x86Blocks;
      counted.deltaBlocks += coded.deltaBlocks;
      counted.unpackedBytes += *coded.desc.unpackedSize;
      counted.packedBytes += coded.payload.size();
      if (!volumes.writeEntry(coded.desc, coded.payload)) return failed("\"" + entry.path + "\": " + volumes.error());
    }
    if (!writeExtras(entry, message)) return failed(message);
    reportFrom(i + 1);
    return true;
  };

  // Coding, on all threads, handing each entry to the writer in order.
  CodingSetup setup;
  setup.coding = options.coding;
  setup.key = encrypting ? &key : nullptr;
  setup.format = options.format;
  setup.threads = threads;
  reportFrom(0);
  if (!codeEntries(entries, setup, writeOne)) return false;
  if (options.progress) options.progress(std::string(), totalBytes, totalBytes);
  if (!volumes.finish()) return failed(volumes.error());
  const std::string& first = volumes.names().front();
  std::error_code ec;
  // An installer (module in front) is a program: whoever may read it may
  // run it (the umask decided who may read it).
  if (!options.sfxModule.empty()) {
    fs::perms mode = fs::status(pathOf(first), ec).permissions();
    fs::perms exec = fs::perms::none;
    if ((mode & fs::perms::owner_read) != fs::perms::none) exec |= fs::perms::owner_exec;
    if ((mode & fs::perms::group_read) != fs::perms::none) exec |= fs::perms::group_exec;
    if ((mode & fs::perms::others_read) != fs::perms::none) exec |= fs::perms::others_exec;
    if (!ec) fs::permissions(pathOf(first), exec, fs::perm_options::add, ec);
  }
  counted.volumes = volumes.names();
  if (stats != nullptr) *stats = counted;
  return true;
}

int listArchive(const std::string& archive, std::ostream& out) {
  std::string corePath = archive;
  std::replace(corePath.begin(), corePath.end(), '/', '\\');
  errorState.reset();
  ArchiveReader reader;
  if (!reader.openArchive(corePath.c_str(), nullptr)) {
    return errorState.exitCode != Success ? errorState.exitCode : OpenError;
  }
  // An installer: which module it carries.
  ModuleIdentity module;
  if (reader.archiveOffset > 0 && identifyModuleFile(archive, module))
    out << "Module: " << (module.isModule ? module.line() : "not a qbxsfx module: " + module.reason) << '\n';
  // An entry split over volumes is one line: its parts' packed sizes add up.
  std::string pending;
  uint64_t pendingPacked = 0;
  std::string pendingRest;
  auto flush = [&] {
    if (!pending.empty()) out << pending << pendingPacked << pendingRest;
    pending.clear();
  };
  auto fields = [&](const EntryHeader& h, std::ostream& rest) {
    rest << '\t';
    printTime(rest, h.modified);
    rest << '\t' << hex(h.attributes, 8) << '\t' << hex(h.method, 2) << '\t'
         << hex(h.head.flags & ~(ContinuedFromPrevious | ContinuesInNext), 4) << '\n';
  };
  std::string lastName;  // of the entry that sub-blocks belong to
  for (;;) {
    if (reader.readBlock() <= 0) break;
    if (reader.lastType == FileBlock) {
      const EntryHeader& h = reader.fileHeader;
      if (h.hasFlag(ContinuedFromPrevious) && !pending.empty()) {
        pendingPacked += h.packedSize;
      } else {
        flush();
        char name[4 * kPathSize];
        if (h.wideName[0] != 0)
          wideToAnsi(h.wideName, name, sizeof name);
        else
          oemToAnsi(h.name, name, sizeof name);
        std::ostringstream line, rest;
        line << name << '\t' << h.unpackedSize << '\t';
        fields(h, rest);
        lastName = name;
        pending = line.str();
        pendingPacked = h.packedSize;
        pendingRest = rest.str();
      }
    } else if (reader.lastType == ServiceBlock && !lastName.empty()) {
      // A stream of the entry before ("name:stream") or its security
      // descriptor ("name (security descriptor)").
      const EntryHeader& h = reader.serviceHeader;
      std::string label;
      if (sameText(h.name, "STM")) {
        size_t units = h.serviceData.count() / 2;
        std::vector<wchar16> stream(units + 1, 0);
        bytesToWide(h.serviceData.data(), stream.data(), units);
        std::vector<char> text(4 * units + 4, 0);
        wideToAnsi(stream.data(), text.data(), text.size());
        label = lastName + text.data();
      } else if (sameText(h.name, "ACL")) {
        label = lastName + " (security descriptor)";
      }
      if (!label.empty()) {
        flush();
        std::ostringstream line;
        line << label << '\t' << h.unpackedSize << '\t' << h.packedSize;
        fields(h, line);
        out << line.str();
      }
    } else if (reader.lastType == EndBlock) {
      if ((reader.endHeader.head.flags & EndNextVolume) == 0) break;
      if (!reader.openNextVolume()) {
        if (errorState.exitCode == Success) errorState.recordCode(Warning);
        break;
      }
      // The block just read from the new volume is read again.
      reader.seek(reader.currentBlockOffset, 0);
      continue;
    }
    reader.skipToNextBlock();
  }
  flush();
  return errorState.exitCode;
}

}  // namespace qbx::pack
