/*
 * Answers the core's Ui calls for an unattended run. Error lines go to standard error and are
 * counted; other lines are printed when verbose, or else become the progress label. Every prompt
 * is answered without asking. Each printed line first clears the progress line so the two do not
 * mix.
 */
#include "qbxpack/packer_ui.h"

#include <cstdio>
#include <string>

namespace qbx::pack {

void PackerUi::writeInfoLine(const char* text, bool error) {
  if (error) {
    if (progress != nullptr) progress->clear();
    std::fprintf(stderr, "qbxpack: %s\n", text);
    errorLines++;
    return;
  }
  if (verbose) {
    if (progress != nullptr) progress->clear();
    std::printf("%s\n", text);
    return;
  }
  label_ = text;
  if (progress != nullptr) progress->setName(label_);
}

void PackerUi::showProgress(uint32_t percent) {
  if (progress == nullptr) return;
  // Splits the product so progressTotal * percent cannot overflow: a total of 1050 at 50 % gives
  // 10 * 50 + 50 * 50 / 100 = 525.
  progress->update(progressTotal / 100 * percent + progressTotal % 100 * percent / 100, progressTotal, label_);
}

bool PackerUi::passwordDialog(PasswordMode mode, const char*, char* out) {
  if (password == nullptr || password->empty()) {
    if (progress != nullptr) progress->clear();
    std::fprintf(stderr, "qbxpack: %s: give it with --password or --password-file\n",
                 mode == PasswordMode::EncryptedHeaders ? "the archive's headers are encrypted"
                                                        : "the archive holds encrypted files");
    return false;
  }
  // Truncated to kPasswordSize - 1 characters and always terminated.
  std::snprintf(out, kPasswordSize, "%s", password->c_str());
  return true;
}

ReplaceChoice PackerUi::replaceDialog(const char* name, int64_t, uint32_t) {
  if (progress != nullptr) progress->clear();
  std::fprintf(stderr, "qbxpack: \"%s\" exists and is kept\n", name);
  return ReplaceChoice::No;
}

void PackerUi::waitAfterFatal() {
  if (progress != nullptr) progress->finish();
}

PackerUi& packerUi() {
  static PackerUi ui;
  return ui;
}

}  // namespace qbx::pack
