// The About box's version line, read through the Windows version functions
// from real executables with and without version resources.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/version_info_win.h"
#include "support/version_samples_win.h"

namespace vemlo {
namespace {

using test::FourPartVersion;
using test::Sample;

// One expectation: the file to read, the entry index and the whole expected line. The name labels
// the case when it fails.
struct TextCase {
  const char* name;
  std::string path;
  int index;
  std::string expected;
};

// Uses EXPECT rather than ASSERT, so every mismatch is reported with its case name and path, and
// one wrong entry does not hide the rest.
void ExpectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    EXPECT_EQ(GetVersionInfoText(c.path, c.index), c.expected) << "[" << c.name << "] " << c.path;
  }
}

// The expectations map indexes 0 to 7 to CompanyName, FileDescription, FileVersion, InternalName,
// LegalCopyright, OriginalFilename, ProductName and ProductVersion. Any other index, including
// negatives, INT_MIN and INT_MAX, falls back to FileVersion, and an entry missing from the table
// reads as None.
TEST(GetVersionInfoText, ReadsTheEntryFromTheTableOfTheFirstTranslation) {
  const std::string japanese = Sample("japanese");
  // The english sample holds a Japanese table beside 040904B0. Its cases show that only the table
  // named by the first translation is read.
  const std::string english = Sample("english");
  ExpectTexts({
      {"FileVersion, index 2", japanese, 2, "FileVersion : 1.0.0.7"},
      {"index 8 is FileVersion", japanese, 8, "FileVersion : 1.0.0.7"},
      {"index 100 is FileVersion", japanese, 100, "FileVersion : 1.0.0.7"},
      {"index -1 is FileVersion", japanese, -1, "FileVersion : 1.0.0.7"},
      {"INT_MIN is FileVersion", japanese, INT_MIN, "FileVersion : 1.0.0.7"},
      {"INT_MAX is FileVersion", japanese, INT_MAX, "FileVersion : 1.0.0.7"},
      {"ProductVersion, index 7", japanese, 7, "ProductVersion : 1.0"},
      // The ANSI view gives the value in the machine's code page: Shift-JIS.
      {"Japanese FileDescription as Shift-JIS", japanese, 1, "FileDescription : ログ保管テスト"},
      {"CompanyName absent", japanese, 0, "CompanyName : None"},
      {"InternalName absent", japanese, 3, "InternalName : None"},
      {"LegalCopyright absent", japanese, 4, "LegalCopyright : None"},
      {"OriginalFilename absent", japanese, 5, "OriginalFilename : None"},
      {"ProductName absent", japanese, 6, "ProductName : None"},
      {"040904B0, not the Japanese table beside it", english, 2, "FileVersion : 2.5.0.1"},
      {"CompanyName from 040904B0", english, 0, "CompanyName : Example Corp."},
      {"absent from 040904B0", english, 7, "ProductVersion : None"},
      // Only the first translation counts, though the second names a table
      // that holds the entry.
      {"first translation's table missing", Sample("first_translation_only"), 2, "FileVersion : None"},
  });
}

// Version data without a translation, a translation too short to hold a language and code page,
// and anything that is not a readable program all give "unidentified" for every index.
TEST(GetVersionInfoText, IsUnidentifiedWithoutVersionInformationOrTranslation) {
  test::TempDir dir;
  const std::string text = dir / "readme.txt";
  test::WriteBytes(text, "not a program\r\n");
  const std::string fake = dir / "fake.exe";
  // The file begins with the executable signature but holds nothing after it.
  test::WriteBytes(fake, "MZ");
  const struct {
    const char* name;
    std::string path;
  } files[] = {
      {"program without a version resource", Sample("no_version")},
      {"string table without translation", Sample("no_translation")},
      {"translation of two bytes", Sample("short_translation")},
      {"text file", text},
      {"two bytes named .exe", fake},
      {"missing file", dir / "missing.exe"},
      {"folder", dir.Path()},
      {"empty path", ""},
  };
  for (const auto& file : files) {
    // Covers indexes inside the entry range, at its edges and outside it, so the FileVersion
    // fallback cannot turn a failure into a version line.
    for (int index : {0, 2, 7, 8, -1}) {
      EXPECT_EQ(GetVersionInfoText(file.path, index), "unidentified")
          << "[" << file.name << ", index " << index << "] " << file.path;
    }
  }
}

TEST(GetVersionInfoText, GivesEveryEntryOfVemloExe) {
  // Both version entries must match the program's four-part version. Index 99, the one the About
  // box passes, gives the FileVersion line.
  const std::string program = Sample("vemlo_resources");
  const std::string version = FourPartVersion();
  ExpectTexts({
      {"CompanyName", program, 0, "CompanyName : Brantor"},
      {"FileDescription", program, 1, "FileDescription : Vemlo"},
      {"FileVersion", program, 2, "FileVersion : " + version},
      {"InternalName", program, 3, "InternalName : vemlo"},
      {"LegalCopyright", program, 4, "LegalCopyright : Copyright (C) 2026 Brantor"},
      {"OriginalFilename", program, 5, "OriginalFilename : vemlo.exe"},
      {"ProductName", program, 6, "ProductName : Vemlo"},
      {"ProductVersion", program, 7, "ProductVersion : " + version},
      {"the About box's index", program, 99, "FileVersion : " + version},
  });
}

}  // namespace
}  // namespace vemlo
