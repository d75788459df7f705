// Two passes: the first collects labels (one command per instruction line,
// so a label is simply the index of the next command), the second encodes.
// Jump targets are command indices, not bit positions, so their coding
// never depends on the size of other commands.
#include "qbxpack/vm_assembler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "decode/filter_vm.h"

namespace qbx::pack {
namespace {

// Indexed by opcode: assembleVm searches this list, and a mnemonic's position here is the opcode
// it encodes.
const char* const kMnemonics[kVmOpcodeCount] = {
    "mov",  "cmp",  "add",  "sub",   "jz",    "jnz",   "inc",   "dec",   "jmp",   "xor",
    "and",  "or",   "test", "js",    "jns",   "jb",    "jbe",   "ja",    "jae",   "push",
    "pop",  "call", "ret",  "not",   "shl",   "shr",   "sar",   "neg",   "pusha", "popa",
    "pushf", "popf", "movzx", "movsx", "xchg", "mul",  "div",   "adc",   "sbb",   "print",
};

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

std::string lower(std::string s) {
  for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isIdentifier(const std::string& s) {
  if (s.empty() || !(isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Commas inside brackets do not split, so "r1, [r2+4]" gives two parts. An empty string gives no
// parts, while "r1," gives "r1" and an empty part that later fails as a missing value.
std::vector<std::string> splitOperands(const std::string& s) {
  std::vector<std::string> parts;
  std::string cur;
  int depth = 0;
  for (char c : s) {
    if (c == '[') depth++;
    if (c == ']') depth--;
    if (c == ',' && depth == 0) {
      parts.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!trim(cur).empty() || !parts.empty()) parts.push_back(trim(cur));
  return parts;
}

struct Assembler {
  std::map<std::string, uint32_t> labels;
  std::vector<bool> bits;
  std::string error;
  int line = 0;

  // Keeps only the first error, prefixed with the current line, and always returns false so
  // callers can return its result.
  bool fail(const std::string& message) {
    if (error.empty()) error = "line " + std::to_string(line) + ": " + message;
    return false;
  }

  // A number or a label; negative numbers wrap to 32 bits.
  bool parseValue(const std::string& text, uint32_t& value) {
    std::string s = trim(text);
    if (s.empty()) return fail("missing value");
    // Identifiers are tried as labels before numbers; a label's value is the index of the command
    // it precedes.
    if (isIdentifier(s)) {
      auto it = labels.find(s);
      if (it == labels.end()) return fail("unknown label '" + s + "'");
      value = it->second;
      return true;
    }
    bool negative = false;
    size_t at = 0;
    if (s[0] == '-' || s[0] == '+') {
      negative = s[0] == '-';
      at = 1;
    }
    const char* begin = s.c_str() + at;
    char* end = nullptr;
    // Base 0 reads a 0x prefix as hex and a leading 0 as octal. The sign is handled separately, so
    // "-1" becomes 0xFFFFFFFF.
    unsigned long long v = strtoull(begin, &end, 0);
    if (end == begin || *end != 0 || v > 0xFFFFFFFFull) return fail("bad number '" + s + "'");
    value = negative ? uint32_t(0 - uint32_t(v)) : uint32_t(v);
    return true;
  }

  bool parseRegister(const std::string& s, uint32_t& reg) {
    std::string t = lower(trim(s));
    // Only r0 to r7 are registers, in either case.
    if (t.size() == 2 && t[0] == 'r' && t[1] >= '0' && t[1] <= '7') {
      reg = uint32_t(t[1] - '0');
      return true;
    }
    return false;
  }

  // Encodes a jump target (a command index) from command number `from`.
  void emitTarget(uint32_t target, uint32_t from) {
    int64_t d = int64_t(target) - int64_t(from);
    uint32_t n;
    // Short relative forms: distance 0..7 maps to 0..7, -8..-1 to 8..15, 8..127 to 16..135 and
    // -128..-9 to 136..255. Anything else is absolute, as target + 256. Example: a jump back 3
    // commands gives 13, which fits appendVmNumber's 4-bit form.
    if (d >= 0 && d <= 7)
      n = uint32_t(d);
    else if (d >= -8 && d <= -1)
      n = uint32_t(d + 16);
    else if (d >= 8 && d <= 127)
      n = uint32_t(d + 8);
    else if (d >= -128 && d <= -9)
      n = uint32_t(d + 264);
    else
      n = target + 256;
    // The same two-bit tag as an immediate comes before the target.
    appendBits(bits, 0, 2);
    appendVmNumber(bits, n);
  }

  bool emitOperand(const std::string& text, bool byteMode, bool relative, uint32_t command) {
    std::string s = trim(text);
    uint32_t reg = 0;
    if (parseRegister(s, reg)) {
      // A register operand is a 1 bit followed by the 3-bit register number.
      appendBits(bits, 8 | reg, 4);
      return true;
    }
    if (!s.empty() && s[0] == '[') {
      if (s.back() != ']') return fail("unclosed memory operand");
      std::string inner = trim(s.substr(1, s.size() - 2));
      // The search starts after the first character, so a leading sign as in "[-4]" stays part of
      // the value and makes an absolute address.
      size_t sign = inner.find_first_of("+-", 1);
      std::string base = trim(sign == std::string::npos ? inner : inner.substr(0, sign));
      if (parseRegister(base, reg)) {
        uint32_t disp = 0;
        if (sign != std::string::npos) {
          std::string d = trim(inner.substr(sign + 1));
          if (!parseValue(d, disp)) return false;
          // [r2-4] stores 0xFFFFFFFC, which appendVmNumber writes in its short negative form.
          if (inner[sign] == '-') disp = 0 - disp;
        }
        // [reg] and [reg+0] are 010 reg, [reg±disp] is 0110 reg number, [address] is 0111 number.
        // Together with the register's leading 1 and the immediate's 00, no operand code is a
        // prefix of another.
        if (disp == 0) {
          appendBits(bits, 0b010, 3);
          appendBits(bits, reg, 3);
        } else {
          appendBits(bits, 0b0110, 4);
          appendBits(bits, reg, 3);
          appendVmNumber(bits, disp);
        }
        return true;
      }
      uint32_t address = 0;
      if (!parseValue(inner, address)) return false;
      appendBits(bits, 0b0111, 4);
      appendVmNumber(bits, address);
      return true;
    }
    // An '@' prefix forces a plain immediate even in a relative operand slot.
    bool raw = !s.empty() && s[0] == '@';
    uint32_t value = 0;
    if (!parseValue(raw ? s.substr(1) : s, value)) return false;
    if (relative && !raw) {
      emitTarget(value, command);
      return true;
    }
    appendBits(bits, 0, 2);
    if (byteMode) {
      // Accepts 0..255 or a wrapped negative from -128 (0xFFFFFF80) to -1; only the low eight bits
      // are written.
      if (value > 0xFF && value < 0xFFFFFF80u) return fail("byte immediate out of range");
      appendBits(bits, value & 0xFF, 8);
    } else {
      appendVmNumber(bits, value);
    }
    return true;
  }
};

struct Line {
  int number;
  std::string text;
};

}  // namespace

void appendBits(std::vector<bool>& bits, uint32_t value, int n) {
  // The n bits are written most significant first.
  for (int i = n - 1; i >= 0; i--) bits.push_back(((value >> i) & 1) != 0);
}

void appendVmNumber(std::vector<bool>& bits, uint32_t value) {
  // Tags: 00 + 4 bits for 0..15, 01 + 8 bits for 16..255, 10 + 16 bits, 11 + 32 bits. Values
  // -256..-1 use 01 0000 and the low byte; since 16..255 always has a nonzero top nibble, the 0000
  // tells them apart. Example: -4 is 01 0000 11111100.
  if (value < 16) {
    appendBits(bits, 0, 2);
    appendBits(bits, value, 4);
  } else if (value < 256) {
    appendBits(bits, 1, 2);
    appendBits(bits, value, 8);
  } else if (value >= 0xFFFFFF00u) {
    appendBits(bits, 1, 2);
    appendBits(bits, 0, 4);
    appendBits(bits, value & 0xFF, 8);
  } else if (value < 0x10000) {
    appendBits(bits, 2, 2);
    appendBits(bits, value, 16);
  } else {
    appendBits(bits, 3, 2);
    appendBits(bits, value, 32);
  }
}

std::vector<uint8_t> packBits(const std::vector<bool>& bits) {
  // Bit 0 goes to the top bit of byte 0, and the last byte is padded with zero bits.
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i]) bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
  return bytes;
}

void setVmCheckByte(std::vector<uint8_t>& code) {
  if (code.empty()) return;
  uint8_t x = 0;
  // Byte 0 becomes the XOR of all later bytes, so the XOR of the whole code is zero; a single-byte
  // code gets 0.
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
}

bool assembleVm(const std::string& source, VmAsmOutput& out) {
  out = VmAsmOutput();
  Assembler as;
  std::vector<Line> commands;
  std::vector<uint8_t> staticData;
  bool haveStatic = false;

  // Pass 1: labels, static data, the command lines.
  std::istringstream in(source);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    number++;
    as.line = number;
    // Everything from ';' on is a comment.
    std::string text = raw.substr(0, raw.find(';'));
    text = trim(text);
    // Several labels may lead one line, as in "a: b: mov r0, 1". Each gets the index of the next
    // command, so a label at the end names the command count.
    while (!text.empty()) {
      size_t colon = text.find(':');
      if (colon == std::string::npos || !isIdentifier(trim(text.substr(0, colon)))) break;
      std::string name = trim(text.substr(0, colon));
      if (as.labels.count(name)) {
        as.fail("label '" + name + "' defined twice");
        out.error = as.error;
        return false;
      }
      as.labels[name] = uint32_t(commands.size());
      text = trim(text.substr(colon + 1));
    }
    if (text.empty()) continue;
    // .static is matched by prefix, in any case, and must come before any command; labels on such
    // lines all equal 0.
    if (lower(text.substr(0, 7)) == ".static") {
      if (!commands.empty()) {
        as.fail(".static must come before the commands");
        out.error = as.error;
        return false;
      }
      haveStatic = true;
      for (const std::string& part : splitOperands(text.substr(7))) {
        uint32_t v = 0;
        if (!as.parseValue(part, v) || v > 0xFF) {
          as.fail("bad static byte");
          out.error = as.error;
          return false;
        }
        staticData.push_back(uint8_t(v));
      }
      continue;
    }
    commands.push_back({number, text});
  }

  // Pass 2: encode.
  appendBits(as.bits, 0, 8);  // the check byte, set at the end
  // Static data is written as a 1 flag, the byte count minus one, then the bytes. A .static with
  // no values writes the same single 0 bit as having none.
  if (haveStatic && !staticData.empty()) {
    appendBits(as.bits, 1, 1);
    appendVmNumber(as.bits, uint32_t(staticData.size() - 1));
    for (uint8_t b : staticData) appendBits(as.bits, b, 8);
  } else {
    appendBits(as.bits, 0, 1);
  }
  for (size_t index = 0; index < commands.size(); index++) {
    as.line = commands[index].number;
    const std::string& text = commands[index].text;
    size_t space = text.find_first_of(" \t");
    std::string mnemonic = lower(text.substr(0, space));
    std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    bool byteMode = false;
    // A ".b" suffix asks for byte mode, and the bare name is then looked up.
    if (mnemonic.size() > 2 && mnemonic.compare(mnemonic.size() - 2, 2, ".b") == 0) {
      byteMode = true;
      mnemonic.resize(mnemonic.size() - 2);
    }
    int opcode = -1;
    for (uint32_t i = 0; i < kVmOpcodeCount; i++)
      if (mnemonic == kMnemonics[i]) opcode = int(i);
    if (opcode < 0) {
      as.fail("unknown mnemonic '" + mnemonic + "'");
      break;
    }
    // The flags give the operand count, whether byte mode is allowed and whether the first operand
    // is a jump target.
    uint8_t info = kVmCommandFlags[opcode];
    if (byteMode && !(info & VmFlagByteMode)) {
      as.fail("'" + mnemonic + "' has no byte mode");
      break;
    }
    std::vector<std::string> operands = splitOperands(rest);
    if (operands.size() != (info & VmFlagOperandMask)) {
      as.fail("'" + mnemonic + "' takes " + std::to_string(info & VmFlagOperandMask) +
              " operand(s)");
      break;
    }
    // Opcodes 0..7 take 4 bits (0000..0111) and the rest take 6 bits as opcode + 24. So jmp (8) is
    // 100000 and print (39) is 111111, and the leading bit tells the two lengths apart.
    if (opcode < 8)
      appendBits(as.bits, uint32_t(opcode), 4);
    else
      appendBits(as.bits, uint32_t(opcode + 24), 6);
    // The byte-mode bit is written only for commands that allow byte mode.
    if (info & VmFlagByteMode) appendBits(as.bits, byteMode ? 1 : 0, 1);
    bool ok = true;
    for (size_t k = 0; k < operands.size() && ok; k++)
      ok = as.emitOperand(operands[k], byteMode, k == 0 && (info & VmFlagRelative) != 0,
                          uint32_t(index));
    if (!ok) break;
  }
  // Every failure above calls fail and then breaks out, so this one check covers them all.
  if (!as.error.empty()) {
    out.error = as.error;
    return false;
  }
  // bitLength is the exact bit count, while code is rounded up to whole bytes.
  out.bitLength = as.bits.size();
  out.commandCount = commands.size();
  out.code = packBits(as.bits);
  setVmCheckByte(out.code);
  return true;
}

std::vector<uint8_t> assembleVmOrDie(const std::string& source) {
  VmAsmOutput out;
  if (!assembleVm(source, out)) {
    fprintf(stderr, "VM assembler: %s\n", out.error.c_str());
    // Prints the first assembly error and aborts.
    abort();
  }
  return out.code;
}

}  // namespace qbx::pack
