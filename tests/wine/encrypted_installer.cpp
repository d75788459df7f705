// Test helper of the Wine harness (native): writes an installer whose file
// entries are encrypted with a password, which the packer's command line does
// not offer.
//
//   encrypted_installer MODULE OUTPUT PASSWORD FILE...
//
// Each FILE is stored under its own name (no folders), encrypted with
// PASSWORD (ASCII) in the unpack-version-29 form, each with its own salt.
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "crypto/crc32.h"
#include "qbxpack/aes_encrypt.h"
#include "qbxpack/archive_writer.h"

namespace {

using qbx::pack::Bytes;

bool readAll(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string nameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: encrypted_installer MODULE OUTPUT PASSWORD FILE...\n");
    return 2;
  }
  Bytes module;
  if (!readAll(argv[1], module)) {
    std::fprintf(stderr, "encrypted_installer: cannot read %s\n", argv[1]);
    return 1;
  }
  std::u16string password(argv[3], argv[3] + std::string(argv[3]).size());

  qbx::pack::FileSink sink;
  if (!sink.open(argv[2])) {
    std::fprintf(stderr, "encrypted_installer: cannot create %s\n", argv[2]);
    return 1;
  }
  qbx::pack::ArchiveWriter writer(sink);
  bool ok = writer.writeRaw(module) && writer.writeSignature() && writer.writeMainHeader({});
  for (int i = 4; ok && i < argc; i++) {
    Bytes plain;
    if (!readAll(argv[i], plain)) {
      std::fprintf(stderr, "encrypted_installer: cannot read %s\n", argv[i]);
      return 1;
    }
    std::array<uint8_t, 8> salt;
    qbx::AesEncryptor::makeSalt(salt.data());
    qbx::AesEncryptor encryptor;
    encryptor.setPassword(password.c_str(), salt.data(), false);
    qbx::pack::EntrySpec spec;
    spec.name = nameOf(argv[i]);
    spec.dosTime = (44u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 11u;
    spec.flags = qbx::Encrypted;
    spec.neededVersion = 29;
    spec.salt = salt;
    spec.unpackedSize = plain.size();
    spec.dataCrc = ~qbx::Crc32::update(0xFFFFFFFF, plain.data(), plain.size());
    ok = writer.writeEntry(spec, encryptor.encryptPadded(plain.data(), plain.size()));
  }
  ok = ok && writer.writeEnd({}) && sink.close();
  if (!ok) {
    std::fprintf(stderr, "encrypted_installer: writing %s failed\n", argv[2]);
    return 1;
  }
  return 0;
}
