/*
 * Checks how a downloaded file gets its local name: the given name is first reduced to a harmless
 * one, then numbered if the folder already holds it.
 */
#include "access/file_download.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.hpp"

namespace brivel::access {
namespace {

TEST(FileDownload, NamesFromTheSchoolCannotLeaveTheFolder) {
  // Separators and control characters become underscores, then leading dots and outer spaces go. A
  // name with nothing left becomes fichier.
  const struct {
    std::string given, kept;
  } cases[] = {
      {"fiche-exercices.pdf", "fiche-exercices.pdf"},
      {"../../.bashrc", "_.._.bashrc"},
      {"..", "fichier"},
      {"", "fichier"},
      {".cache", "cache"},
      {"C:\\Users\\notes.txt", "C:_Users_notes.txt"},
      {"a\nb\tc.pdf ", "a_b_c.pdf"},
      {"Évaluation été.pdf", "Évaluation été.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanFileName(c.given), c.kept) << c.given;
  // A long name is cut on a character boundary.
  const std::string cut = cleanFileName(std::string(199, 'x') + "éé");
  // Each é takes two bytes in UTF-8, so a cut at byte 200 would split the first one.
  EXPECT_EQ(cut, std::string(199, 'x'));
}

TEST(FileDownload, ATakenNameIsNumbered) {
  testing::TempDir dir;
  EXPECT_EQ(freePathIn(dir.path(), "notes.pdf"), dir.path() / "notes.pdf");
  std::ofstream(dir.path() / "notes.pdf") << "x";
  // The number goes before the extension, starts at 2 and rises until a name is free.
  EXPECT_EQ(freePathIn(dir.path(), "notes.pdf"), dir.path() / "notes (2).pdf");
  std::ofstream(dir.path() / "notes (2).pdf") << "x";
  EXPECT_EQ(freePathIn(dir.path(), "notes.pdf"), dir.path() / "notes (3).pdf");
  std::ofstream(dir.path() / "LISEZMOI") << "x";
  EXPECT_EQ(freePathIn(dir.path(), "LISEZMOI"), dir.path() / "LISEZMOI (2)");
}

}  // namespace
}  // namespace brivel::access
