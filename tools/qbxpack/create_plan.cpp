#include "qbxpack/create_plan.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>

#ifdef _WIN32
#include <windows.h>
#endif

#include "qbxpack/entry_pipeline.h"
#include "qbxpack/pack_commands.h"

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

PlannedEntry sourceOf(const std::string& path, const std::string& storedName, bool folder) {
  PlannedEntry entry;
  entry.path = path;
  entry.storedName = storedName;
  entry.folder = folder;
  return entry;
}

// The entries under a folder, sorted, folders before their contents.
void walkFolder(const std::string& folder, const std::string& prefix, std::vector<PlannedEntry>& out,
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
      out.push_back(sourceOf(textOf(entry.path()), name, true));
      walkFolder(textOf(entry.path()), name, out, warnings);
    } else if (fs::is_regular_file(status)) {
      out.push_back(sourceOf(textOf(entry.path()), name, false));
    } else {
      warnings.push_back("skipped \"" + textOf(entry.path()) + "\": not a file or folder");
    }
  }
}

bool collectSources(const std::vector<std::string>& paths, std::vector<PlannedEntry>& out, std::string& error,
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
      if (!contentsOnly && !prefix.empty()) out.push_back(sourceOf(argument, prefix, true));
      walkFolder(argument, prefix, out, warnings);
    } else if (fs::is_regular_file(status)) {
      if (contentsOnly || prefix.empty()) {
        error = "\"" + argument + "\" is not a folder";
        return false;
      }
      out.push_back(sourceOf(argument, prefix, false));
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

// A time in 100-ns units since 1970 as the header keeps it: the local
// MS-DOS time (two-second steps) and, in range, the odd second and the
// fraction beyond it.
void setTimeField(int64_t units, TimeField& field, uint32_t& dosTime) {
  int64_t wholeSeconds = units >= 0 ? units / 10000000 : -((-units + 9999999) / 10000000);
  uint32_t fraction = static_cast<uint32_t>(units - wholeSeconds * 10000000);
  std::tm local = localTimeOf(static_cast<std::time_t>(wholeSeconds));
  dosTime = dosTimeOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                      local.tm_sec);
  field.present = true;
  // Only in range does the odd second and the fraction belong to dosTime.
  bool inRange = local.tm_year + 1900 >= 1980 && local.tm_year + 1900 <= 2107;
  field.addSecond = inRange && (local.tm_sec % 2) == 1 && local.tm_sec < 60;
  field.fraction = inRange ? fraction : 0;
}

#ifdef _WIN32
// Attribute bits that mean the same on the machine that installs the file;
// compression, encryption, sparseness and reparse points belong to the
// source volume and stay behind.
constexpr DWORD kPortableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

int64_t unitsSince1970(const FILETIME& time) {
  constexpr int64_t kUnitsFrom1601To1970 = 116444736000000000;
  return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime) - kUnitsFrom1601To1970;
}

// On Windows an entry keeps its attributes and its creation time as the
// file system has them. The last access time is left out: reading the file
// to pack it is what set it.
void addWindowsDetails(const PlannedEntry& entry, EntrySpec& desc) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(pathOf(entry.path).c_str(), GetFileExInfoStandard, &data)) return;
  desc.attributes = (data.dwFileAttributes & kPortableAttributes) | (entry.folder ? AttributeDirectory : 0u);
  const FILETIME& created = data.ftCreationTime;
  if (created.dwLowDateTime != 0 || created.dwHighDateTime != 0)
    setTimeField(unitsSince1970(created), desc.times->created, desc.times->created.dosTime);
}
#endif

// Times and attributes of an entry, into its description.
bool describe(PlannedEntry& entry, std::string& error) {
  EntrySpec& desc = entry.desc;
  std::error_code ec;
  fs::file_status status = fs::status(pathOf(entry.path), ec);
  fs::file_time_type written = ec ? fs::file_time_type() : fs::last_write_time(pathOf(entry.path), ec);
  entry.size = entry.folder || ec ? 0 : fs::file_size(pathOf(entry.path), ec);
  if (ec) {
    error = "cannot read \"" + entry.path + "\"";
    return false;
  }
  // 100-ns units since 1970, rounded down.
  auto units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
                   std::chrono::file_clock::to_sys(written).time_since_epoch())
                   .count();
  ExtendedTimesSpec times;
  setTimeField(units, times.modified, desc.dosTime);
  desc.times = times;
  desc.hostSystem = 2;
  desc.neededVersion = 20;
  desc.method = kMethodStored;
  bool readOnly = (status.permissions() & fs::perms::owner_write) == fs::perms::none;
  if (entry.folder) {
    desc.flags |= DirectoryBits;
    desc.attributes = AttributeDirectory;
  } else {
    desc.attributes = AttributeArchive | (readOnly ? uint32_t{AttributeReadOnly} : 0u);
  }
#ifdef _WIN32
  addWindowsDetails(entry, desc);
#endif
  return true;
}

// Every file's coding, from its data (read on all threads, first failure
// in entry order reported).
bool planCodings(std::vector<PlannedEntry>& entries, const ArchiveCoder& coder, unsigned threads,
                 std::string& error) {
  std::vector<std::string> errors(entries.size());
  PipelineSteps steps;
  steps.prepare = [&](size_t i, unsigned) {
    PlannedEntry& entry = entries[i];
    entry.coding = EntryCoding::Stored;
    if (entry.folder) return;
    try {
      Bytes data;
      if (readEntryData(entry.path, data, errors[i])) entry.coding = coder.plan(data.data(), data.size());
    } catch (const std::bad_alloc&) {
      errors[i] = "not enough memory to read \"" + entry.path + "\"";
    }
  };
  steps.deliver = [&](size_t i) {
    error = errors[i];
    return error.empty();
  };
  steps.weight = [&](size_t i) { return entries[i].size; };
  PipelineLimits limits;
  limits.threads = threads;
  return runPipeline(entries.size(), steps, limits);
}

}  // namespace

bool readEntryData(const std::string& path, Bytes& data, std::string& error) {
  std::ifstream in(pathOf(path), std::ios::binary);
  if (in) {
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.bad()) return true;
  }
  error = "cannot read \"" + path + "\"";
  return false;
}

bool planEntries(const PlanRequest& request, const ArchiveCoder& coder, std::vector<PlannedEntry>& entries,
                 std::string& error, std::vector<std::string>& warnings) {
  std::vector<PlannedEntry> found;
  if (!collectSources(request.paths, found, error, warnings)) return false;
  entries.clear();
  for (PlannedEntry& entry : found) {
    // Never the archive being written into itself (it may exist from before).
    std::error_code ec;
    if (!entry.folder && fs::equivalent(pathOf(entry.path), pathOf(request.archive), ec)) {
      warnings.push_back("skipped \"" + entry.path + "\": the archive itself");
      continue;
    }
    if (!setEntryName(entry.storedName, entry.desc, error) || !describe(entry, error)) return false;
    entry.streamed = !entry.folder && !request.wholeFiles;
    entries.push_back(std::move(entry));
  }
  return !request.planCodings || planCodings(entries, coder, request.threads, error);
}

EntryCoding nextStreamCoding(const std::vector<PlannedEntry>& entries, size_t entry) {
  for (size_t j = entry + 1; j < entries.size(); j++) {
    const EntryCoding coding = entries[j].coding.value_or(EntryCoding::Stored);
    if (coding != EntryCoding::Stored) return coding;
  }
  return EntryCoding::Stored;
}

}  // namespace qbx::pack
