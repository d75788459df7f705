// The packer's front end for the core: the reader's and the extraction's
// reports go to the standard error stream ("qbxpack: " in front of error
// lines), the module's "Extracting %s" lines become the label of the
// progress line (or are printed with --verbose), and every question gets
// the answer an unattended run needs: the password given on the command
// line, no next volume, no replacing of an existing file.
#pragma once
#include <cstdint>
#include <memory>

#include "base/ui.h"
#include "qbxpack/progress_line.h"
#include "qbxpack/secret_text.h"

namespace qbx::pack {

class PackerUi final : public Ui {
 public:
  void writeInfoLine(const char* text, bool error) override;
  void showProgress(uint32_t percent) override;
  void pumpOneMessage() override {}
  bool passwordDialog(PasswordMode mode, const char* name, char* password) override;
  bool nextVolumeDialog(char*) override { return false; }
  ReplaceChoice replaceDialog(const char* name, int64_t newSize, uint32_t newStamp) override;
  bool renameDialog(char*) override { return false; }
  bool writeRetryBox(const char*, const char*) override { return false; }
  void waitAfterFatal() override;

  // The password the prompts answer with (null or empty: none).
  const SecretText* password = nullptr;
  // Print the module's normal lines ("Extracting ...") instead of using them
  // as the progress label.
  bool verbose = false;
  // Where progress goes (null: none); total is what 100 % stands for, in
  // bytes, for the speed.
  ProgressLine* progress = nullptr;
  uint64_t progressTotal = 0;
  // Error lines written since the count was last reset.
  uint32_t errorLines = 0;

 private:
  std::string label_;
};

// The one instance, installed as the core's Ui by main.
PackerUi& packerUi();

}  // namespace qbx::pack
