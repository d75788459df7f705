#include "qbxpack/pack_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/archive_reader.h"
#include "base/error_state.h"
#include "crypto/crc32.h"
#include "platform/code_pages.h"
#include "platform/text.h"
#include "qbxpack/entry_encryption.h"
#include "qbxpack/volume_writer.h"
#include "qbxpack/module_advice.h"
#include "qbxpack/module_identity.h"

namespace qbx::pack {
namespace fs = std::filesystem;

namespace {

// Names are UTF-8 everywhere in the packer (on Windows the program's code
// page is UTF-8); the file system library is told so explicitly, since it
// would otherwise convert narrow names with the C library's locale.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string textOf(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// One file or folder to store.
struct Source {
  std::string path;        // in the file system
  std::string storedName;  // UTF-8, "/" separators
  bool folder = false;
};

bool readWhole(const std::string& path, Bytes& out) {
  std::ifstream in(pathOf(path), std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Relative stored names: no "..", no "." components, "/" between names.
bool storedPrefixOf(const std::string& argument, std::string& prefix, bool& contentsOnly, std::string& error) {
  fs::path p = pathOf(argument);
  contentsOnly = !argument.empty() && (argument.back() == '/' || p.filename() == ".");
  if (p.is_absolute()) {
    p = p.lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    prefix = contentsOnly ? std::string() : textOf(p.filename());
    return true;
  }
  fs::path normal = p.lexically_normal();
  for (const fs::path& part : normal) {
    if (part == "..") {
      error = "cannot store \"" + argument + "\": the path leaves the current folder";
      return false;
    }
  }
  std::u8string generic = normal.generic_u8string();
  std::string text(generic.begin(), generic.end());
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text == ".") text.clear();
  prefix = contentsOnly ? std::string() : text;
  return true;
}

std::string joinName(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

// The sources under a folder, sorted, folders before their contents.
void walkFolder(const std::string& folder, const std::string& prefix, std::vector<Source>& out,
                std::vector<std::string>& warnings) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(pathOf(folder), ec)) entries.push_back(entry);
  if (ec) warnings.push_back("cannot read the folder \"" + folder + "\": " + ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& entry : entries) {
    std::string name = joinName(prefix, textOf(entry.path().filename()));
    std::error_code statError;
    bool link = entry.is_symlink(statError);
    fs::file_status status = entry.status(statError);
    if (fs::is_directory(status)) {
      if (link) {
        warnings.push_back("skipped \"" + textOf(entry.path()) + "\": a link to a folder");
        continue;
      }
      out.push_back({textOf(entry.path()), name, true});
      walkFolder(textOf(entry.path()), name, out, warnings);
    } else if (fs::is_regular_file(status)) {
      out.push_back({textOf(entry.path()), name, false});
    } else {
      warnings.push_back("skipped \"" + textOf(entry.path()) + "\": not a file or folder");
    }
  }
}

bool collectSources(const std::vector<std::string>& paths, std::vector<Source>& out, std::string& error,
                    std::vector<std::string>& warnings) {
  for (const std::string& argument : paths) {
    std::error_code ec;
    fs::file_status status = fs::status(pathOf(argument), ec);
    if (ec || !fs::exists(status)) {
      error = "cannot find \"" + argument + "\"";
      return false;
    }
    std::string prefix;
    bool contentsOnly = false;
    if (!storedPrefixOf(argument, prefix, contentsOnly, error)) return false;
    if (fs::is_directory(status)) {
      if (!contentsOnly && !prefix.empty()) out.push_back({argument, prefix, true});
      walkFolder(argument, prefix, out, warnings);
    } else if (fs::is_regular_file(status)) {
      if (contentsOnly || prefix.empty()) {
        error = "\"" + argument + "\" is not a folder";
        return false;
      }
      out.push_back({argument, prefix, false});
    } else {
      error = "\"" + argument + "\" is not a file or folder";
      return false;
    }
  }
  return true;
}

// The local broken-down time of a time in seconds since 1970.
std::tm localTimeOf(std::time_t seconds) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  return local;
}

// Times and attributes of a source, into the description.
bool describe(const Source& source, EntrySpec& desc, uint64_t& size, std::string& error) {
  std::error_code ec;
  fs::file_status status = fs::status(pathOf(source.path), ec);
  fs::file_time_type written = ec ? fs::file_time_type() : fs::last_write_time(pathOf(source.path), ec);
  size = source.folder || ec ? 0 : fs::file_size(pathOf(source.path), ec);
  if (ec) {
    error = "cannot read \"" + source.path + "\"";
    return false;
  }
  // Seconds and 100-ns units since 1970, rounded down.
  auto units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
                   std::chrono::file_clock::to_sys(written).time_since_epoch())
                   .count();
  int64_t wholeSeconds = units >= 0 ? units / 10000000 : -((-units + 9999999) / 10000000);
  uint32_t fraction = static_cast<uint32_t>(units - wholeSeconds * 10000000);
  std::tm local = localTimeOf(static_cast<std::time_t>(wholeSeconds));
  desc.dosTime = dosTimeOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec);
  ExtendedTimesSpec times;
  times.modified.present = true;
  // Only in range does the odd second and the fraction belong to dosTime.
  bool inRange = local.tm_year + 1900 >= 1980 && local.tm_year + 1900 <= 2107;
  times.modified.addSecond = inRange && (local.tm_sec % 2) == 1 && local.tm_sec < 60;
  times.modified.fraction = inRange ? fraction : 0;
  desc.times = times;
  desc.hostSystem = 2;
  desc.neededVersion = 20;
  desc.method = kMethodStored;
  bool readOnly = (status.permissions() & fs::perms::owner_write) == fs::perms::none;
  if (source.folder) {
    desc.flags |= DirectoryBits;
    desc.attributes = AttributeDirectory;
  } else {
    desc.attributes = AttributeArchive | (readOnly ? uint32_t{AttributeReadOnly} : 0u);
  }
  return true;
}

bool storeFile(ArchiveWriter& writer, const Source& source, EntrySpec& desc, uint64_t size, std::string& error) {
  std::FILE* file = std::fopen(source.path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open \"" + source.path + "\"";
    return false;
  }
  desc.unpackedSize = size;  // reserves high sizes for files of 4 GiB and more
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

// The data of a file, whole.
static bool readSource(const Source& source, Bytes& data, std::string& error) {
  if (!readWhole(source.path, data)) {
    error = "cannot read \"" + source.path + "\"";
    return false;
  }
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
    // The module finds its archive by searching its first 512 KiB for the
    // signature: the archive must start within them. And it must be a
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
  }
  std::vector<Source> sources;
  if (!collectSources(options.paths, sources, error, warnings)) return false;

  ArchiveCoder coder(options.coding);
  std::error_code ec;
  // Never the archive being written into itself (it may exist from before).
  std::vector<bool> skipped(sources.size(), false);
  for (size_t i = 0; i < sources.size(); i++) {
    if (!sources[i].folder && fs::equivalent(pathOf(sources[i].path), pathOf(options.archive), ec)) {
      warnings.push_back("skipped \"" + sources[i].path + "\": the archive itself");
      skipped[i] = true;
    }
  }
  // A solid stream that mixes coders must know how the next coded entry is
  // coded: plan every file first.
  const bool lookAhead = options.coding.solid && options.coding.method == PackMethod::Auto;
  std::vector<EntryCoding> plans(sources.size(), EntryCoding::Stored);
  if (lookAhead) {
    for (size_t i = 0; i < sources.size(); i++) {
      if (sources[i].folder || skipped[i]) continue;
      Bytes data;
      if (!readSource(sources[i], data, error)) return false;
      plans[i] = coder.plan(data.data(), data.size());
    }
  }
  // Whole files in memory unless they are stored as they are (and fit
  // into one file).
  uint64_t totalBytes = 0, doneBytes = 0;
  if (options.progress) {
    for (size_t i = 0; i < sources.size(); i++) {
      if (sources[i].folder || skipped[i]) continue;
      uint64_t size = fs::file_size(pathOf(sources[i].path), ec);
      if (!ec) totalBytes += size;
    }
  }
  const bool wholeFiles = options.coding.method != PackMethod::Store || encrypting || options.encryptHeaders ||
                          options.volumeSize != 0;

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
    bool written;
    if (options.encryptHeaders) {
      // The module reads the script after it has asked for the password of
      // the headers, so the script is kept from view too.
      EntrySpec desc = commentSpec(false);
      std::array<uint8_t, 8> salt;
      Bytes sealed = encryptEntryData(key, handsOff, script.data(), script.size(), salt);
      desc.flags |= Encrypted;
      desc.salt = salt;
      desc.neededVersion = static_cast<uint8_t>(options.format);
      desc.unpackedSize = script.size();
      desc.dataCrc = ~Crc32::update(0xFFFFFFFFu, script.data(), script.size());
      written = volumes.writeEntry(desc, sealed, false);
    } else {
      written = volumes.writeEntry(commentSpec(false), script, false);
    }
    if (!written) return failed(volumes.error());
  }
  // Streams and security descriptors that go with an entry.
  auto writeExtras = [&](const Source& source, uint32_t dosTime, std::string& message) {
    FileExtras found;
    auto given = options.extras.find(fs::path(source.path).lexically_normal().generic_string());
    if (given != options.extras.end()) found = given->second;
    if (options.readExtras && !options.readExtras(source.path, source.folder, found, message)) return false;
    if (found.empty()) return true;
    counted.streams += found.streams.size();
    if (found.securityDescriptor) counted.securityDescriptors++;
    return addServiceBlocks(volumes, found, dosTime, encrypting ? &key : nullptr, options.format, message);
  };

  for (size_t i = 0; i < sources.size(); i++) {
    const Source& source = sources[i];
    if (skipped[i]) continue;
    EntrySpec desc;
    uint64_t size = 0;
    std::string message;
    if (!setEntryName(source.storedName, desc, message) || !describe(source, desc, size, message))
      return failed(message);
    if (source.folder) {
      if (!volumes.writeEntry(desc, {}, false)) return failed(volumes.error());
      if (!writeExtras(source, desc.dosTime, message)) return failed(message);
      counted.folders++;
      continue;
    }
    counted.files++;
    if (options.progress) options.progress(source.storedName, doneBytes, totalBytes);
    doneBytes += size;
    if (!wholeFiles) {
      if (!storeFile(volumes.writer(), source, desc, size, message)) return failed(message);
      if (!writeExtras(source, desc.dosTime, message)) return failed(message);
      counted.stored++;
      counted.unpackedBytes += size;
      counted.packedBytes += size;
      continue;
    }
    Bytes data;
    if (!readSource(source, data, message)) return failed(message);
    const EntryCoding planned = lookAhead ? plans[i] : coder.plan(data.data(), data.size());
    EntryCoding next = EntryCoding::Stored;
    for (size_t j = i + 1; lookAhead && j < sources.size() && next == EntryCoding::Stored; j++) next = plans[j];
    CodedData coded = coder.code(data.data(), data.size(), planned, next);
    desc.unpackedSize = data.size();
    desc.dataCrc = ~Crc32::update(0xFFFFFFFFu, data.data(), data.size());
    const Bytes* payload = &data;
    if (coded.coding != EntryCoding::Stored) {
      desc.method = coded.method;
      desc.neededVersion = static_cast<uint8_t>(options.format);
      if (coded.solidEntry) desc.flags |= SolidEntry;
      payload = &coded.packed;
      (coded.coding == EntryCoding::Lz ? counted.lz : counted.ppm)++;
    } else {
      counted.stored++;
    }
    counted.x86Blocks += coded.x86Blocks;
    counted.deltaBlocks += coded.deltaBlocks;
    Bytes sealed;
    if (encrypting) {
      std::array<uint8_t, 8> salt;
      sealed = encryptEntryData(key, handsOff, payload->data(), payload->size(), salt);
      desc.flags |= Encrypted;
      desc.salt = salt;
      desc.neededVersion = static_cast<uint8_t>(options.format);
      payload = &sealed;
    }
    counted.unpackedBytes += data.size();
    counted.packedBytes += payload->size();
    if (!volumes.writeEntry(desc, *payload)) return failed("\"" + source.path + "\": " + volumes.error());
    if (!writeExtras(source, desc.dosTime, message)) return failed(message);
  }
  if (options.progress) options.progress(std::string(), totalBytes, totalBytes);
  if (!volumes.finish()) return failed(volumes.error());
  const std::string& first = volumes.names().front();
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
      if (textEqual(h.name, "STM") == 0) {
        size_t units = h.serviceData.count() / 2;
        std::vector<wchar16> stream(units + 1, 0);
        bytesToWide(h.serviceData.data(), stream.data(), units);
        std::vector<char> text(4 * units + 4, 0);
        wideToAnsi(stream.data(), text.data(), text.size());
        label = lastName + text.data();
      } else if (textEqual(h.name, "ACL") == 0) {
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
