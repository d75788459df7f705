// What the console module does with each kind of entry and each answer: the
// messages on standard output / standard error, the files left, and the exit
// code. Installers are made with the packer's writer, so that damaged and
// unusual entries can be made too.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "e2e/e2e_support.h"

namespace qbx::e2e {
namespace {

namespace fs = std::filesystem;
using pack::ArchiveWriter;

class Outcome : public ::testing::Test {
 protected:
  // Writes the installer and runs it in `target` (silently unless args say
  // otherwise), answering from `input`.
  RunResult install(const std::function<void(ArchiveWriter&)>& body, const std::string& input = "",
                    const std::vector<std::string>& args = {"-s"}, const std::string& script = "") {
    writeInstaller(installer(), body, script);
    return run(installer(), args, target.path(), input);
  }
  std::string installer() const { return work / "setup"; }
  std::string at(const std::string& relative) const { return target / relative; }

  Folder work;
  Folder target;
};

std::string questionFor(const std::string& name, size_t size) {
  return "Replace " + name + " (" + std::to_string(size) +
         " bytes, modified 2024-05-17 13:45)? [y]es, [n]o, [A]ll, [N]one, [r]ename, [c]ancel:";
}

// Also: error lines reach the QBXSFX_LOG file, in order with the others.
TEST_F(Outcome, CrcMismatchLeavesNoFileAndEndsWith3) {
  writeInstaller(installer(), [](ArchiveWriter& w) {
    pack::EntrySpec bad = fileEntry("bad.txt");
    bad.dataCrc = crcOf("something else");
    storeText(w, bad, "damaged content");
    storeText(w, "good.txt", "fine");
  });
  RunResult r = run(installer(), {"-s"}, target.path(), "", {"QBXSFX_LOG=" + (work / "log.txt")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(contains(r.err, "CRC failed in bad.txt\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "Some installation files are corrupt")) << r.err;
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"good.txt", "fine"}}));
  EXPECT_EQ(readFile(work / "log.txt"), "Extracting bad.txt\nCRC failed in bad.txt\nExtracting good.txt\n");
}

TEST_F(Outcome, ArchiveWithoutFilesEndsWith1Silently) {
  RunResult r = install(nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(Outcome, UnknownMethodIsReportedAndSkipped) {
  RunResult r = install([](ArchiveWriter& w) {
    pack::EntrySpec old = fileEntry("old.bin");
    old.method = 0x33;  // packed with format version 20
    storeText(w, old, "not decodable here");
    storeText(w, "new.txt", "fine");
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Unknown method in old.bin");
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"new.txt", "fine"}}));
}

TEST_F(Outcome, ReservedNamesAreSkippedSilently) {
  RunResult r = install([](ArchiveWriter& w) {
    storeText(w, "__qbx_setup.dat", "reserved");
    storeText(w, "sub\\__qbx_more", "reserved");
    storeText(w, "visible.txt", "shown");
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Extracting visible.txt\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"visible.txt", "shown"}}));
}

TEST_F(Outcome, AuthenticitySubBlockStopsFurtherFiles) {
  RunResult r = install([](ArchiveWriter& w) {
    storeText(w, "before.txt", "1");
    pack::EntrySpec av;
    av.type = ServiceBlock;
    av.name = "AV";
    storeText(w, av, "signature data");
    storeText(w, "after.txt", "2");
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Extracting before.txt\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"before.txt", "1"}}));
}

TEST_F(Outcome, FolderEntryOverAnExistingFile) {
  auto body = [](ArchiveWriter& w) {
    EXPECT_TRUE(w.writeEntry(folderEntry("place"), nullptr, 0));
    storeText(w, "place\\inside.txt", "inside");
  };
  writeFile(at("place"), "a file in the way");
  RunResult no = install(body, "n\n");
  EXPECT_EQ(no.exitCode, 9);
  EXPECT_TRUE(contains(no.err, questionFor("place", 0))) << no.err;
  EXPECT_TRUE(contains(no.err, "Cannot create folder place\n")) << no.err;
  EXPECT_EQ(readFile(at("place")), "a file in the way");

  RunResult yes = install(body, "y\n");
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_EQ(treeOf(target.path()),
            (std::map<std::string, std::string>{{"place", "<dir>"}, {"place/inside.txt", "inside"}}));
}

// y, n, r + a new name, an answer that is not one (asked again), and the
// replace question's text.
TEST_F(Outcome, ReplaceSkipAndRenameFromStandardInput) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(at(name), std::string("old ") + name);
  RunResult r = install(
      [](ArchiveWriter& w) {
        storeText(w, "a.txt", "new a");
        storeText(w, "b.txt", "new b");
        storeText(w, "c.txt", "new c");
        storeText(w, "d.txt", "new d");
      },
      "y\nmaybe\nn\nr\nc-renamed.txt\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"a.txt", "new a"},
                                                                        {"b.txt", "old b.txt"},
                                                                        {"c.txt", "old c.txt"},
                                                                        {"c-renamed.txt", "new c"},
                                                                        {"d.txt", "new d"}}));
  EXPECT_TRUE(contains(r.err, questionFor("a.txt", 5))) << r.err;
  // "maybe" asks the question about b.txt a second time.
  size_t first = r.err.find(questionFor("b.txt", 5));
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(r.err.find(questionFor("b.txt", 5), first + 1), std::string::npos);
  EXPECT_FALSE(contains(r.err, questionFor("d.txt", 5)));
}

// A new name typed with a folder part (the terminal's "/") is used as that
// path below the destination, its folder made.
TEST_F(Outcome, RenameWithAFolderPartMakesThatFolder) {
  writeFile(at("a.txt"), "old");
  RunResult r = install([](ArchiveWriter& w) { storeText(w, "a.txt", "new"); }, "r\nother/deeper/new.txt\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"a.txt", "old"},
                                                                        {"other", "<dir>"},
                                                                        {"other/deeper", "<dir>"},
                                                                        {"other/deeper/new.txt", "new"}}));
}

TEST_F(Outcome, YesToAllAndNoToAllAskOnce) {
  auto body = [](ArchiveWriter& w) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) storeText(w, name, std::string("new ") + name);
    storeText(w, "fresh.txt", "fresh");
  };
  for (const char* answer : {"A\n", "all\n", "N\n", "none\n"}) {
    SCOPED_TRACE(answer);
    bool all = answer[0] == 'A' || answer[0] == 'a';
    fs::remove_all(target.path());
    fs::create_directories(target.path());
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) writeFile(at(name), std::string("old ") + name);
    RunResult r = install(body, answer);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;  // one question
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
      EXPECT_EQ(readFile(at(name)), std::string(all ? "new " : "old ") + name);
    EXPECT_EQ(readFile(at("fresh.txt")), "fresh");
  }
}

// Cancel (or the end of input) in the replace question ends the run with 255;
// what was extracted before stays, the file asked about is untouched, nothing
// after it is extracted.
TEST_F(Outcome, CancelInTheReplaceQuestionEndsWith255) {
  for (const char* input : {"c\n", "cancel\n", ""}) {
    SCOPED_TRACE(std::string("input: ") + input);
    fs::remove_all(target.path());
    fs::create_directories(target.path());
    writeFile(at("two.txt"), "mine");
    RunResult r = install(
        [](ArchiveWriter& w) {
          storeText(w, "one.txt", "1");
          storeText(w, "two.txt", "2");
          storeText(w, "three.txt", "3");
        },
        input);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{{"one.txt", "1"}, {"two.txt", "mine"}}));
  }
}

TEST_F(Outcome, TraversalNamesLandInsideTheDestination) {
  Folder outer;
  std::string inner = outer / "a/b/dest";
  fs::create_directories(inner);
  writeInstaller(installer(), [](ArchiveWriter& w) {
    storeText(w, "..\\..\\up.txt", "1");
    storeText(w, "C:\\drive.txt", "2");
    storeText(w, "\\\\srv\\share\\unc.txt", "3");
    storeText(w, "../../../slash.txt", "4");
  });
  RunResult r = run(installer(), {"-s"}, inner);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(treeOf(outer.path()), (std::map<std::string, std::string>{{"a", "<dir>"},
                                                                       {"a/b", "<dir>"},
                                                                       {"a/b/dest", "<dir>"},
                                                                       {"a/b/dest/up.txt", "1"},
                                                                       {"a/b/dest/drive.txt", "2"},
                                                                       {"a/b/dest/unc.txt", "3"},
                                                                       {"a/b/dest/slash.txt", "4"}}));
}

// Without -s: the text, then "Install to <destination>? [Y/n]"; Enter or Y
// installs here, a typed path installs there, n (or the end of input)
// cancels with 255.
TEST_F(Outcome, InteractiveInstallQuestion) {
  auto body = [](ArchiveWriter& w) { storeText(w, "file.txt", "content"); };
  const std::string script = "Text=Welcome to the <b>demo</b> installer.\nTitle=Demo Setup\n";
  struct Case {
    std::string input;
    int exitCode;
    std::string installedAt;  // relative to target; "-" none
  } cases[] = {{"\n", 0, "."}, {"Y\n", 0, "."}, {"typed/dest\n", 0, "typed/dest"}, {"n\n", 255, "-"}, {"", 255, "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    fs::remove_all(target.path());
    fs::create_directories(target.path());
    RunResult r = install(body, c.input, {}, script);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(contains(r.out, "Demo Setup\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Welcome to the demo installer.")) << r.out;
    EXPECT_TRUE(contains(r.err, "Install to " + target.path() + "? [Y/n]")) << r.err;
    if (c.installedAt == "-") {
      EXPECT_TRUE(treeOf(target.path()).empty());
    } else {
      EXPECT_EQ(readFile(at(c.installedAt + "/file.txt")), "content");
    }
  }
}

TEST_F(Outcome, LicenceIsAskedOnlyInAnInteractiveRun) {
  auto body = [](ArchiveWriter& w) { storeText(w, "file.txt", "content"); };
  const std::string script = "License=Terms\n{\nYou agree to everything.\n}\n";
  RunResult declined = install(body, "\nn\n", {}, script);
  EXPECT_EQ(declined.exitCode, 255);
  EXPECT_TRUE(contains(declined.out, "You agree to everything.")) << declined.out;
  EXPECT_TRUE(treeOf(target.path()).empty());
  RunResult accepted = install(body, "y\n\n", {}, script);
  EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
  EXPECT_EQ(readFile(at("file.txt")), "content");
  fs::remove(at("file.txt"));
  RunResult silent = install(body, "", {"-s"}, script);
  EXPECT_EQ(silent.exitCode, 0) << silent.err;
  EXPECT_FALSE(contains(silent.out, "You agree"));
}

// The script's Overwrite decides for a silent run: it never asks.
TEST_F(Outcome, ScriptOverwriteNeverAsks) {
  auto body = [](ArchiveWriter& w) {
    storeText(w, "x.txt", "new x");
    storeText(w, "y.txt", "new y");
  };
  writeFile(at("x.txt"), "old x");
  RunResult replace = install(body, "", {"/S"}, "Overwrite=1\n");
  EXPECT_EQ(replace.exitCode, 0) << replace.err;
  EXPECT_EQ(replace.err, "");
  EXPECT_EQ(readFile(at("x.txt")), "new x");

  writeFile(at("x.txt"), "old x");
  fs::remove(at("y.txt"));  // something to extract, or the run ends with 1
  RunResult keep = install(body, "", {"-S"}, "Overwrite=2\n");
  EXPECT_EQ(keep.exitCode, 0) << keep.err;
  EXPECT_EQ(keep.err, "");
  EXPECT_EQ(readFile(at("x.txt")), "old x");
}

// Setup runs after a clean run only.
TEST_F(Outcome, SetupRunsOnlyAfterACleanRun) {
  const std::string script = "Setup=post.sh\n";
  auto body = [](bool damaged) {
    return [damaged](ArchiveWriter& w) {
      // Renamed into place once written: the file is there complete or not at all.
      storeText(w, "post.sh", "#!/bin/sh\necho done > setup-ran.tmp && mv setup-ran.tmp setup-ran.txt\n");
      pack::EntrySpec data = fileEntry("data.txt");
      if (damaged) data.dataCrc = 1;
      storeText(w, data, "data");
    };
  };
  RunResult clean = install(body(false), "", {"-s"}, script);
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  // Setup is not waited for. The limit only ends a hang: a loaded machine may
  // take long to start it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!exists(at("setup-ran.txt")) && std::chrono::steady_clock::now() < deadline) usleep(10000);
  EXPECT_EQ(readFile(at("setup-ran.txt")), "done\n");

  fs::remove_all(target.path());
  fs::create_directories(target.path());
  RunResult damaged = install(body(true), "", {"-s"}, script);
  EXPECT_EQ(damaged.exitCode, 3);
  usleep(300000);
  EXPECT_FALSE(exists(at("setup-ran.txt")));
}

TEST_F(Outcome, PasswordFromStandardInput) {
  std::string plain = "secret content";
  std::array<uint8_t, 8> salt = {1, 2, 3, 4, 5, 6, 7, 8};
  auto body = [&](ArchiveWriter& w) { storeEncrypted(w, "secret.txt", plain, u"open sesame", salt); };
  RunResult right = install(body, "open sesame\n");
  EXPECT_EQ(right.exitCode, 0) << right.err;
  EXPECT_EQ(readFile(at("secret.txt")), plain);
  fs::remove(at("secret.txt"));

  RunResult wrong = install(body, "guess\n");
  EXPECT_EQ(wrong.exitCode, 3);
  EXPECT_TRUE(contains(wrong.err, "CRC failed in the encrypted file secret.txt (wrong password ?)")) << wrong.err;
  EXPECT_FALSE(exists(at("secret.txt")));

  RunResult none = install(body, "");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(contains(none.err, "Wrong password for secret.txt")) << none.err;
  EXPECT_FALSE(exists(at("secret.txt")));
}

// Shortcuts are made after the extraction, unless the run was cancelled
// (here: the password prompt).
TEST_F(Outcome, ShortcutsOnlyAfterAnUncancelledExtraction) {
  const std::string script = "Shortcut=P,tool.sh,,A tool,Demo Tool\n";
  std::array<uint8_t, 8> salt = {1, 2, 3, 4, 5, 6, 7, 8};
  auto body = [&](bool encrypted) {
    return [&, encrypted](ArchiveWriter& w) {
      storeText(w, "tool.sh", "#!/bin/sh\necho tool\n");
      if (!encrypted) return;
      storeEncrypted(w, "locked.txt", "locked", u"pw", salt);
    };
  };
  Folder home;
  std::vector<std::string> env = {"HOME=" + home.path(), "XDG_DATA_HOME=" + (home / "data")};
  writeInstaller(installer(), body(true), script);
  RunResult cancelled = run(installer(), {"-s"}, target.path(), "", env);
  // tool.sh was extracted before the prompt, so no warning: the cancel gives 255.
  EXPECT_EQ(cancelled.exitCode, 255) << cancelled.err;
  EXPECT_TRUE(contains(cancelled.err, "Wrong password for locked.txt")) << cancelled.err;
  EXPECT_FALSE(exists(home / "data/applications/Demo Tool.desktop"));

  fs::remove_all(target.path());
  fs::create_directories(target.path());
  writeInstaller(installer(), body(false), script);
  RunResult clean = run(installer(), {"-s"}, target.path(), "", env);
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_TRUE(exists(home / "data/applications/Demo Tool.desktop"));
}

// A comment that cannot be read leaves no script and no code: the
// extraction starts from a clean error state.
TEST_F(Outcome, DamagedCommentIsForgottenByTheExtraction) {
  RunResult r = install([](ArchiveWriter& w) {
    pack::EntrySpec comment = pack::commentSpec(false);
    comment.dataCrc = 0x0BADC0DE;
    storeText(w, comment, "Setup=never.sh\n");
    storeText(w, "file.txt", "content");
  });
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(at("file.txt")), "content");
}

// A pipe where a file goes is an existing item: the question is asked and
// Yes replaces it by the file (it is never opened and written).
TEST_F(Outcome, PipeInThePlaceOfAFileIsReplacedAfterTheQuestion) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0666), 0);
  RunResult r = install([](ArchiveWriter& w) { storeText(w, "fifo", "data"); }, "y\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, questionFor("fifo", 4))) << r.err;
  EXPECT_EQ(readFile(at("fifo")), "data");
}

// The next volume is asked for on standard input: an empty line tries the
// proposed name again, a typed path is tried next.
TEST_F(Outcome, NextVolumeFromStandardInput) {
  std::string whole = "one entry in two volumes";
  pack::MainSpec main;
  main.flags = MainVolume;
  pack::EntrySpec first = fileEntry("split.txt");
  first.flags = ContinuesInNext;
  first.unpackedSize = whole.size();
  pack::EntrySpec second = first;
  second.flags = ContinuedFromPrevious;
  second.dataCrc = crcOf(whole);
  writeInstaller(installer(), [&](ArchiveWriter& w) {
    storeText(w, first, whole.substr(0, 10));
  }, "", main);
  pack::MemorySink sink;
  ArchiveWriter w(sink);
  w.writeSignature();
  w.writeMainHeader(main);
  storeText(w, second, whole.substr(10));
  w.writeEnd({});
  writeFile(work / "elsewhere/part2.bin", std::string(sink.bytes.begin(), sink.bytes.end()));

  RunResult r = run(installer(), {"-s"}, target.path(), "\n" + (work / "elsewhere/part2.bin") + "\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(at("split.txt")), whole);
  EXPECT_TRUE(contains(r.out, "Extracting from part2.bin\n")) << r.out;
  // Proposed: the installer's name with the first volume extension.
  EXPECT_TRUE(contains(r.err, "Next volume is required: " + work.path())) << r.err;

  fs::remove(at("split.txt"));
  RunResult gaveUp = run(installer(), {"-s"}, target.path(), "");
  EXPECT_EQ(gaveUp.exitCode, 3);
  EXPECT_TRUE(contains(gaveUp.err, "The required volume is absent")) << gaveUp.err;
}

}  // namespace
}  // namespace qbx::e2e
