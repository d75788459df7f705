// qbxpack: writes QBX archives and self-extracting installers, and lists
// them.
//
//   qbxpack create [OPTIONS] ARCHIVE PATH...
//   qbxpack list ARCHIVE
//   qbxpack test ARCHIVE
//   qbxpack extract ARCHIVE [DEST]
//
// The options of create are listed in kUsage below and explained in
// docs/qbxpack.md. A password given with --password is wiped from the
// process's own copy of its arguments as soon as it is read (--password-file
// keeps it out of the process list altogether) and never printed.
//
// Exit codes: 0 success, 1 failure, 2 wrong command line; `list` passes on
// the archive reader's code for a damaged archive (1 or 3) and 6 when the
// archive cannot be opened; `test` and `extract` end with the module's exit
// code (test_command.h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/ui.h"
#include "qbxpack/language_options.h"
#include "qbxpack/module_identity.h"
#include "qbxpack/ntfs_extras.h"
#include "qbxpack/pack_commands.h"
#include "qbxpack/packer_ui.h"
#include "qbxpack/progress_line.h"
#include "qbxpack/test_command.h"
#include "qbxpack/secret_text.h"
#include "qbxpack/volume_writer.h"
#include "platform/code_pages.h"
#include "platform/text.h"

namespace {

// String literal concatenation: QBX_VERSION must expand to a string literal for this to compile.
constexpr char kVersion[] = "qbxpack " QBX_VERSION " (QBX archives, format 2.9 headers)";

// main prints this as it stands for --help and -h; the option names here must stay in step with
// the parsers in runCreate, runList and runTestOrExtract.
constexpr char kUsage[] =
    "Usage: qbxpack create [OPTIONS] ARCHIVE PATH...\n"
    "       qbxpack list [PASSWORD OPTION] ARCHIVE\n"
    "       qbxpack test [-q] [-v] [PASSWORD OPTION] ARCHIVE\n"
    "       qbxpack extract [-q] [-v] [PASSWORD OPTION] ARCHIVE [DEST]\n"
    "\n"
    "Commands:\n"
    "  create     pack files and folders (recursively) into a new ARCHIVE\n"
    "  list       list the entries of ARCHIVE (also of an installer)\n"
    "  test       decode every entry of ARCHIVE (or an installer, or a volume\n"
    "             set) with the installer's own code and check it; nothing is\n"
    "             written; exit code 0 only when every entry is sound\n"
    "  extract    write the entries of ARCHIVE below DEST (default: the current\n"
    "             folder), never outside it; files that exist are kept\n"
    "\n"
    "Password options (list, test, extract; create encrypts with them):\n"
    "  --password PASSWORD, --password-file FILE\n"
    "\n"
    "Options of every command:\n"
    "  -q, --quiet     print nothing but errors (no progress, no summary)\n"
    "  On a terminal, create, test and extract show one progress line (per\n"
    "  cent, MB/s, the current file); piped or redirected they show none.\n"
    "\n"
    "Options of create:\n"
    "  --method store|lz|ppm|auto\n"
    "                  how file data is coded (default: lz); auto codes text with\n"
    "                  PPM and other data with LZ, and stores what does not shrink\n"
    "  --level 1..5    LZ effort, 1 fastest, 5 smallest (default: 3)\n"
    "  --solid         one stream across all files (smaller; an installer must\n"
    "                  decode every file before the one it extracts)\n"
    "  --ppm-order N   PPM model order, 2..64 (default: 6)\n"
    "  --ppm-memory MB PPM model memory, 1..256 MB (default: 16); the installer\n"
    "                  needs that much memory to extract\n"
    "  --filters auto|none\n"
    "                  x86 code and delta filters on LZ-coded files (default: auto)\n"
    "  --threads N     code on N threads, 1..64 (default: as many as the machine\n"
    "                  runs at once, but in a normal archive no more coders than\n"
    "                  half its memory holds); the archive is the same for any N\n"
    "  --password PASSWORD\n"
    "                  encrypt every file (AES-128); the installer asks for it\n"
    "  --password-file FILE\n"
    "                  the same, the password being the first line of FILE\n"
    "  --format 29|36  unpack version of coded and encrypted files (default: 36)\n"
    "  --encrypt-headers\n"
    "                  encrypt the names and the script too (needs a password)\n"
    "  --script FILE   store FILE as the archive comment (the installer script)\n"
    "  --sfx MODULE    write MODULE in front of the archive (an installer); MODULE\n"
    "                  must be a qbxsfx module (qbxsfx, qbxsfx.exe, qbxsfx-admin.exe)\n"
    "  --language LANG[,LANG...]\n"
    "                  put the shipped translation of LANG (de, fr, es, it, pt-BR,\n"
    "                  nl, pl, ru, tr, ja, zh-CN, ko, he, ar) behind the module;\n"
    "                  auto puts all of them: the installer speaks the user's\n"
    "                  language, English when it has none of theirs\n"
    "  --translation [LANG=]FILE\n"
    "                  the same with your own translation source (UTF-8, see\n"
    "                  docs/translations.md); LANG defaults to FILE's name (de.txt)\n"
    "  --icon FILE.ico the installer's icon (Explorer, task bar, caption): every\n"
    "                  size in FILE, 16 to 256 pixels, a 16 x 16 one among them\n"
    "  --logo FILE     the side picture of the start and licence dialogs (BMP or\n"
    "                  PNG; 184 x 604 pixels looks best at every scaling)\n"
    "  --version-info KEY=VALUE\n"
    "                  a file property (repeat for more): ProductName, CompanyName,\n"
    "                  FileDescription, FileVersion, ProductVersion, LegalCopyright\n"
    "                  ...; --icon, --logo and --version-info need a Windows --sfx\n"
    "  --volume-size SIZE\n"
    "                  split the archive into volumes of at most SIZE bytes (k, m,\n"
    "                  g: KiB, MiB, GiB): name.part1.exe, name.part2.qbx ...\n"
    "  --old-volume-names\n"
    "                  name volumes name.exe (or .qbx), name.q00, name.q01 ...\n"
    "  --stream FILE:NAME=SOURCE\n"
    "                  store SOURCE's content as the NTFS stream NAME of FILE\n"
    "                  (FILE as given or walked, e.g. app/a.txt)\n"
    "  --acl FILE=SDFILE\n"
    "                  store the security descriptor in SDFILE (self-relative,\n"
    "                  binary) with FILE\n"
    "  --ntfs          store every file's and folder's own NTFS streams and\n"
    "                  security descriptor (owner, group, DACL; the SACL too for\n"
    "                  an administrator); Windows only: elsewhere none are read\n"
    "  -v, --verbose   print a summary: files by coding, sizes, filter blocks\n"
    "                  (test and extract: print each entry's line)\n"
    "\n"
    "  --help          show this help\n"
    "  --version       show the version\n"
    "\n"
    "Names are stored relative: a relative PATH as given, an absolute PATH\n"
    "under its last name, and a folder PATH ending in \"/\" as its contents.\n"
    "\n"
    "list names the module in front of an installer's archive (\"Module: ...\"),\n"
    "then prints one line per entry, fields separated by tabs:\n"
    "  name, size, packed size, modification time, attributes, method, flags\n"
    "test prints the installer's module, one line per damaged entry and a summary line.\n";

// The single PackerUi that main installs with setUi. runList and runTestOrExtract point its
// password and progress at their own locals and set them back to null before those locals go away.
qbx::pack::PackerUi& consoleUi() { return qbx::pack::packerUi(); }

// Every command-line mistake ends here with exit code 2, after a hint to run --help.
int usageError(const std::string& message) {
  std::fprintf(stderr, "qbxpack: %s\nTry 'qbxpack --help'.\n", message.c_str());
  return 2;
}

// "--name=value" or "--name value"; true when argument i is that option.
bool takeOption(const std::vector<std::string>& args, size_t& i, const char* name, std::string& value,
                std::string& error) {
  // Matches name as a prefix, then checks what follows. "--level=3" gives "3", "--level 3" takes
  // the next argument whatever it looks like, and "--levelx" is not this option. A missing or
  // empty value still returns true with error set, so the caller stops instead of trying other
  // options.
  const std::string& arg = args[i];
  size_t length = std::strlen(name);
  if (arg.compare(0, length, name) != 0) return false;
  if (arg.size() == length) {
    if (i + 1 >= args.size()) {
      error = std::string("option ") + name + " needs a value";
      return true;
    }
    value = args[++i];
    return true;
  }
  if (arg[length] != '=') return false;
  value = arg.substr(length + 1);
  if (value.empty()) error = std::string("option ") + name + " needs a value";
  return true;
}

// A whole decimal number within [low, high].
bool parseNumber(const std::string& text, long low, long high, long& value) {
  // At most nine digits keeps strtol well inside even a 32-bit long. Signs, spaces and an empty
  // text are refused, while leading zeros pass ("007" is 7).
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::strtol(text.c_str(), nullptr, 10);
  return value >= low && value <= high;
}

// Both spellings of --password, but not --password-file, which only names a file.
bool isPasswordOption(const std::string& arg) {
  return arg == "--password" || arg.compare(0, 11, "--password=") == 0;
}

// Overwrites an argument in the process's own argument memory (what the
// process list shows once the password has been read).
void scrubArgument(char* raw) {
  // For "--password=secret" only the text after '=' is overwritten, so the option name stays
  // visible; a separate value argument is overwritten whole. The length stays the same, and the
  // writes go through a volatile pointer so they are not dropped as unused.
  if (raw == nullptr) return;
  char* text = std::strchr(raw, '=');
  text = text != nullptr && std::strncmp(raw, "--password=", 11) == 0 ? text + 1 : raw;
  volatile char* p = text;
  while (*p != 0) *p++ = 'x';
}

// The password options of create and list. True when args[i] is one (i is
// moved past its value); error set when it is malformed. The password's own
// copies (the argument string and the process's argument memory, rawArgs[i]
// being that of args[i]) are wiped as soon as it is taken.
struct PasswordOptions {
  qbx::pack::SecretText password;
  std::string file;
  // Set by either option, so giving --password together with --password-file is reported as given
  // twice.
  bool given = false;

  // A repeated password option is an error, yet its value is still consumed and wiped; a value is
  // kept only while no error has been seen. With "--password" the value is at args[i + 1], so i is
  // advanced before rawArgs[i] is scrubbed. --password-file only records the name here; load reads
  // the file later.
  bool take(std::vector<std::string>& args, char** rawArgs, size_t& i, std::string& error) {
    std::string& arg = args[i];
    if (isPasswordOption(arg)) {
      if (given) error = "the password is given twice";
      given = true;
      if (arg == "--password") {
        if (i + 1 >= args.size()) {
          error = "option --password needs a value";
          return true;
        }
        i++;
        if (error.empty()) password.assign(args[i].data(), args[i].size());
        qbx::pack::wipeString(args[i]);
        scrubArgument(rawArgs != nullptr ? rawArgs[i] : nullptr);
      } else {
        if (error.empty()) password.assign(arg.data() + 11, arg.size() - 11);
        qbx::pack::wipeString(arg);
        scrubArgument(rawArgs != nullptr ? rawArgs[i] : nullptr);
      }
      if (error.empty() && password.empty()) error = "option --password needs a value";
      return true;
    }
    std::string value;
    if (!takeOption(args, i, "--password-file", value, error)) return false;
    if (error.empty() && given) error = "the password is given twice";
    given = true;
    file = value;
    return true;
  }

  // Reads the password file when one was named; false after printing why.
  bool load() {
    // With no file named, whatever --password gave stays. A file whose first line is empty is
    // refused, just as an empty --password is.
    if (file.empty()) return true;
    std::string error;
    if (!qbx::pack::readPasswordFile(file, password, error)) {
      std::fprintf(stderr, "qbxpack: %s\n", error.c_str());
      return false;
    }
    if (password.empty()) {
      std::fprintf(stderr, "qbxpack: the password file \"%s\" starts with an empty line\n", file.c_str());
      return false;
    }
    return true;
  }
};

// Appends to out without clearing it, reading 64 KiB at a time. It returns false only when the
// file cannot be opened or a read fails, so an empty file returns true and adds nothing.
bool readWholeFile(const std::string& path, qbx::pack::Bytes& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.insert(out.end(), buffer, buffer + got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// The key under which --stream and --acl extras are filed. "app/./x/../a.txt" and "app/a.txt" both
// become "app/a.txt", with '/' as the separator on every platform.
std::string entryKey(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().generic_string();
}

// --stream FILE:NAME=SOURCE: the content of SOURCE as stream NAME of FILE.
bool addStreamOption(const std::string& value, qbx::pack::CreateOptions& options, std::string& error) {
  // The first '=' ends NAME and the last ':' before it starts NAME, so a FILE with a drive letter
  // works. "C:\d\a.txt:info=src" gives FILE "C:\d\a.txt", NAME "info" and SOURCE "src", and SOURCE
  // may itself hold '='. An empty FILE is refused.
  size_t equals = value.find('=');
  size_t colon = equals == std::string::npos ? std::string::npos : value.rfind(':', equals);
  if (colon == std::string::npos || colon == 0) {
    error = "--stream takes FILE:NAME=SOURCE, not '" + value + "'";
    return false;
  }
  qbx::pack::StreamData stream;
  std::string name = value.substr(colon + 1, equals - colon - 1);
  // One UTF-16 unit per UTF-8 byte plus a terminator is enough, since no UTF-8 sequence yields
  // more UTF-16 units than it has bytes.
  std::vector<qbx::wchar16> wide(name.size() + 1, 0);
  qbx::utf8ToWide(name.c_str(), wide.data(), wide.size());
  stream.name.assign(wide.data(), wide.data() + qbx::textLength(wide.data()));
  if (!qbx::pack::isValidStreamName(stream.name)) {
    error = "the stream name '" + name + "' is empty or holds \":\", \"\\\", \"/\" or a control character";
    return false;
  }
  std::string source = value.substr(equals + 1);
  if (!readWholeFile(source, stream.content)) {
    error = "cannot read \"" + source + "\"";
    return false;
  }
  // Several --stream options for the same FILE add up, because the FILE part is normalised with
  // entryKey first.
  options.extras[entryKey(value.substr(0, colon))].streams.push_back(std::move(stream));
  return true;
}

// --acl FILE=SDFILE: SDFILE holds a self-relative security descriptor.
bool addAclOption(const std::string& value, qbx::pack::CreateOptions& options, std::string& error) {
  // Splits at the first '='. FILE must not be empty, and an empty SDFILE counts as unreadable. A
  // second --acl for the same FILE replaces the first.
  size_t equals = value.find('=');
  if (equals == std::string::npos || equals == 0) {
    error = "--acl takes FILE=SDFILE, not '" + value + "'";
    return false;
  }
  qbx::pack::Bytes descriptor;
  std::string source = value.substr(equals + 1);
  if (!readWholeFile(source, descriptor) || descriptor.empty()) {
    error = "cannot read a security descriptor from \"" + source + "\"";
    return false;
  }
  options.extras[entryKey(value.substr(0, equals))].securityDescriptor = std::move(descriptor);
  return true;
}

// rawArgs[i] is the process's own memory of args[i] (null when unknown).
int runCreate(std::vector<std::string>& args, char** rawArgs) {
  // The default coding is LZ with automatic filters; the other defaults come from CreateOptions
  // itself.
  qbx::pack::CreateOptions options;
  options.coding.method = qbx::pack::PackMethod::Lz;
  options.coding.filters = qbx::pack::FilterMode::Auto;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  PasswordOptions password;
  bool verbose = false, quiet = false, ntfs = false;
  qbx::pack::LanguageOptions languages;
  for (size_t i = 0; i < args.size(); i++) {
    // Never a copy of a password.
    const std::string arg = !optionsEnded && isPasswordOption(args[i]) ? std::string("--password") : args[i];
    std::string error, value;
    long number = 0;
    // After "--", and for "-" or any text not starting with '-', the argument is the ARCHIVE or a
    // PATH.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (password.take(args, rawArgs, i, error)) {
      if (!error.empty()) return usageError(error);
    } else if (takeOption(args, i, "--script", options.scriptFile, error) ||
               takeOption(args, i, "--sfx", options.sfxModule, error)) {
      if (!error.empty()) return usageError(error);
    } else if (takeOption(args, i, "--method", value, error)) {
      if (!error.empty()) return usageError(error);
      if (value == "store")
        options.coding.method = qbx::pack::PackMethod::Store;
      else if (value == "lz")
        options.coding.method = qbx::pack::PackMethod::Lz;
      else if (value == "ppm")
        options.coding.method = qbx::pack::PackMethod::Ppm;
      else if (value == "auto")
        options.coding.method = qbx::pack::PackMethod::Auto;
      else
        return usageError("--method takes store, lz, ppm or auto, not '" + value + "'");
    } else if (takeOption(args, i, "--level", value, error)) {
      if (!error.empty()) return usageError(error);
      if (!parseNumber(value, 1, 5, number)) return usageError("--level takes 1 to 5, not '" + value + "'");
      options.coding.level = static_cast<int>(number);
    } else if (takeOption(args, i, "--threads", value, error)) {
      if (!error.empty()) return usageError(error);
      if (!parseNumber(value, 1, 64, number)) return usageError("--threads takes 1 to 64, not '" + value + "'");
      options.threads = static_cast<unsigned>(number);
    } else if (takeOption(args, i, "--ppm-order", value, error)) {
      if (!error.empty()) return usageError(error);
      if (!parseNumber(value, 2, 64, number)) return usageError("--ppm-order takes 2 to 64, not '" + value + "'");
      options.coding.ppmOrder = static_cast<int>(number);
    } else if (takeOption(args, i, "--ppm-memory", value, error)) {
      if (!error.empty()) return usageError(error);
      if (!parseNumber(value, 1, 256, number))
        return usageError("--ppm-memory takes 1 to 256 (MB), not '" + value + "'");
      options.coding.ppmMemoryMb = static_cast<int>(number);
    } else if (takeOption(args, i, "--filters", value, error)) {
      if (!error.empty()) return usageError(error);
      if (value == "auto")
        options.coding.filters = qbx::pack::FilterMode::Auto;
      else if (value == "none")
        options.coding.filters = qbx::pack::FilterMode::None;
      else
        return usageError("--filters takes auto or none, not '" + value + "'");
    } else if (takeOption(args, i, "--format", value, error)) {
      if (!error.empty()) return usageError(error);
      if (value != "29" && value != "36") return usageError("--format takes 29 or 36, not '" + value + "'");
      options.format = value == "29" ? 29 : 36;
    } else if (takeOption(args, i, "--volume-size", value, error)) {
      if (!error.empty()) return usageError(error);
      options.volumeSize = qbx::pack::parseVolumeSize(value);
      if (options.volumeSize == 0)
        return usageError("--volume-size takes a size in bytes with an optional k, m or g, not '" + value + "'");
    } else if (arg == "--old-volume-names") {
      options.oldVolumeNames = true;
    } else if (takeOption(args, i, "--stream", value, error)) {
      if (!error.empty()) return usageError(error);
      if (!addStreamOption(value, options, error)) return usageError(error);
    } else if (takeOption(args, i, "--acl", value, error)) {
      if (!error.empty()) return usageError(error);
      if (!addAclOption(value, options, error)) return usageError(error);
    } else if (takeOption(args, i, "--language", value, error)) {
      // The languages: translations behind the module.
      if (!error.empty() || !languages.addLanguages(value, error)) return usageError(error);
    } else if (takeOption(args, i, "--translation", value, error)) {
      if (!error.empty() || !languages.addTranslation(value, error)) return usageError(error);
    } else if (takeOption(args, i, "--icon", options.branding.iconFile, error) ||
               takeOption(args, i, "--logo", options.branding.sidePictureFile, error)) {
      // Branding of the module copy.
      if (!error.empty()) return usageError(error);
    } else if (takeOption(args, i, "--version-info", value, error)) {
      if (!error.empty()) return usageError(error);
      if (!qbx::pack::addVersionString(value, options.branding.versionStrings, error)) return usageError(error);
    } else if (arg == "--ntfs") {
      ntfs = true;
    } else if (arg == "--solid") {
      options.coding.solid = true;
    } else if (arg == "--encrypt-headers") {
      options.encryptHeaders = true;
    } else if (arg == "-v" || arg == "--verbose") {
      verbose = true;
    } else if (arg == "-q" || arg == "--quiet") {
      quiet = true;
    } else {
      return usageError("unknown option '" + arg + "'");
    }
  }
  // The first positional argument is the ARCHIVE, and every later one is a PATH.
  if (positional.empty()) return usageError("create needs an ARCHIVE name");
  if (positional.size() < 2) return usageError("create needs at least one PATH to store");
  // Checked only after all options are read, so --encrypt-headers may come before the password
  // option.
  if (options.encryptHeaders && !password.given) return usageError("--encrypt-headers needs a password");
  {
    std::string error;
    // Languages are resolved before the password file is read, so a bad language ends with exit
    // code 1 and the password file is never read.
    if (!languages.resolve(options.translations, error)) {
      std::fprintf(stderr, "qbxpack: %s\n", error.c_str());
      return 1;
    }
  }
  options.archive = positional[0];
  options.paths.assign(positional.begin() + 1, positional.end());
  if (!password.load()) return 1;
  // Moved into the options; it is wiped right after createArchive returns, whether creation
  // succeeded or not.
  options.password = std::move(password.password);
  std::string error;
  std::vector<std::string> warnings;
  if (ntfs) {
    options.readExtras = qbx::pack::readNtfsExtras;
    // Where NTFS extras cannot be read, --ntfs still sets the reader but adds a warning.
    if (!qbx::pack::ntfsExtrasReadable())
      warnings.push_back("--ntfs reads NTFS streams and security descriptors on Windows only; none were read here");
  }
  qbx::pack::CreateStats stats;
  // The line is off with -q or when stderr is not a terminal; the callback is hooked up only when
  // the line is on.
  qbx::pack::ProgressLine progress(stderr, !quiet && qbx::pack::isTerminal(stderr));
  if (progress.enabled())
    options.progress = [&progress](const std::string& name, uint64_t done, uint64_t total) {
      progress.update(done, total, name);
    };
  bool ok = qbx::pack::createArchive(options, error, warnings, &stats);
  // The line is cleared before warnings and errors go to the same stderr, so they start on an
  // empty line.
  progress.finish();
  options.password.wipe();
  // Warnings are printed even when creation failed, ahead of the error, unless -q was given.
  if (!quiet)
    for (const std::string& warning : warnings) std::fprintf(stderr, "qbxpack: warning: %s\n", warning.c_str());
  if (!ok) {
    std::fprintf(stderr, "qbxpack: %s\n", error.c_str());
    return 1;
  }
  if (verbose && !quiet) {
    std::printf("%llu files (%llu stored, %llu LZ, %llu PPM), %llu folders\n",
                static_cast<unsigned long long>(stats.files), static_cast<unsigned long long>(stats.stored),
                static_cast<unsigned long long>(stats.lz), static_cast<unsigned long long>(stats.ppm),
                static_cast<unsigned long long>(stats.folders));
    // Packed size as a share of unpacked size: 400 of 1000 bytes prints 40.0%, and no data at all
    // prints 100.0%.
    double percent = stats.unpackedBytes == 0 ? 100.0 : 100.0 * double(stats.packedBytes) / double(stats.unpackedBytes);
    std::printf("%llu bytes packed to %llu (%.1f%%)\n", static_cast<unsigned long long>(stats.unpackedBytes),
                static_cast<unsigned long long>(stats.packedBytes), percent);
    // The volume count is printed only when the archive was split.
    if (stats.volumes.size() > 1) std::printf("%zu volumes\n", stats.volumes.size());
    if (stats.x86Blocks != 0 || stats.deltaBlocks != 0)
      std::printf("filters: %llu x86 blocks, %llu delta blocks\n", static_cast<unsigned long long>(stats.x86Blocks),
                  static_cast<unsigned long long>(stats.deltaBlocks));
  }
  return 0;
}

int runList(std::vector<std::string>& args, char** rawArgs) {
  std::vector<std::string> positional;
  PasswordOptions password;
  bool optionsEnded = false;
  // Only the password options and "--" are taken here; -q, -v and every other dash argument are
  // refused as unknown options.
  for (size_t i = 0; i < args.size(); i++) {
    std::string error;
    if (!optionsEnded && password.take(args, rawArgs, i, error)) {
      if (!error.empty()) return usageError(error);
    } else if (!optionsEnded && args[i] == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && args[i].size() >= 2 && args[i][0] == '-') {
      // A lone "-" is shorter than two characters and so counts as the ARCHIVE.
      return usageError("unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) return usageError("list needs exactly one ARCHIVE");
  if (!password.load()) return 1;
  // The password is lent to the console UI only while listArchive runs, and listArchive's result
  // is returned as the exit code.
  consoleUi().password = &password.password;
  int code = qbx::pack::listArchive(positional[0], std::cout);
  consoleUi().password = nullptr;
  return code;
}

// test ARCHIVE and extract ARCHIVE [DEST].
int runTestOrExtract(bool extracting, std::vector<std::string>& args, char** rawArgs) {
  std::vector<std::string> positional;
  PasswordOptions password;
  bool optionsEnded = false, quiet = false, verbose = false;
  // -q, -v and the password options may come in any order before "--".
  for (size_t i = 0; i < args.size(); i++) {
    std::string error;
    if (!optionsEnded && password.take(args, rawArgs, i, error)) {
      if (!error.empty()) return usageError(error);
    } else if (!optionsEnded && args[i] == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (args[i] == "-q" || args[i] == "--quiet")) {
      quiet = true;
    } else if (!optionsEnded && (args[i] == "-v" || args[i] == "--verbose")) {
      verbose = true;
    } else if (!optionsEnded && args[i].size() >= 2 && args[i][0] == '-') {
      return usageError("unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  // test takes exactly one positional argument; extract takes one or two, with DEST defaulting to
  // ".".
  if (positional.empty() || positional.size() > (extracting ? 2u : 1u))
    return usageError(extracting ? "extract needs an ARCHIVE and at most one DEST" : "test needs exactly one ARCHIVE");
  if (!password.load()) return 1;
  qbx::pack::PackerUi& ui = consoleUi();
  // The line is also off with -v, because the per-entry lines would break into it.
  qbx::pack::ProgressLine progress(stderr, !quiet && !verbose && qbx::pack::isTerminal(stderr));
  ui.password = &password.password;
  ui.progress = &progress;
  ui.verbose = verbose && !quiet;
  std::error_code ec;
  // The archive's size in bytes is the progress total. The path is built from a UTF-8 u8string so
  // that non-ASCII names are found, and a file that cannot be measured gives 0.
  ui.progressTotal = std::filesystem::file_size(std::filesystem::path(std::u8string(positional[0].begin(), positional[0].end())), ec);
  if (ec) ui.progressTotal = 0;
  // An installer: which module it carries, as list prints it.
  qbx::pack::ModuleIdentity module;
  // The module line is printed only when the file carries a module, before any entry is processed.
  if (!quiet && qbx::pack::identifyModuleFile(positional[0], module) && module.isModule)
    std::printf("Module: %s\n", module.line().c_str());
  // extract writes below DEST and test only decodes; both return a count of entries, a count of
  // errors and the exit code.
  qbx::pack::ExtractReport report =
      extracting ? qbx::pack::extractArchive(positional[0], positional.size() > 1 ? positional[1] : ".",
                                            password.password)
                 : qbx::pack::testArchive(positional[0], password.password);
  // The line is cleared before the summary goes to stdout, and the UI pointers are reset before
  // password and progress go out of scope.
  progress.finish();
  ui.password = nullptr;
  ui.progress = nullptr;
  if (!quiet) {
    const char* verb = extracting ? "extracted" : "tested";
    // The report's exit code chooses the summary line and is returned unchanged.
    if (report.exitCode == 0)
      std::printf("%u entries %s, all OK\n", report.entries, verb);
    else
      std::printf("%u entries %s, %u errors (exit code %d)\n", report.entries, verb, report.errors,
                  report.exitCode);
  }
  return report.exitCode;
}

}  // namespace

// --help, -h and --version take effect wherever they stand before "--", under any command.
int main(int argc, char** argv) {
  qbx::setUi(&consoleUi());
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    // Example: "--password --help" must not print help; "--password=..." is a single argument and
    // needs no skip.
    if (arg == "--password") {
      i++;  // its value is never an option
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts(kVersion);
      return 0;
    }
  }
  if (args.empty()) return usageError("no command given");
  std::string command = args[0];
  // Once the command is removed, args[i] is argv[i + 2], which is why argv + 2 is passed as
  // rawArgs for the password scrubbing.
  args.erase(args.begin());
  if (command == "create") return runCreate(args, argv + 2);
  if (command == "list") return runList(args, argv + 2);
  if (command == "test") return runTestOrExtract(false, args, argv + 2);
  if (command == "extract") return runTestOrExtract(true, args, argv + 2);
  return usageError("unknown command '" + command + "'");
}
