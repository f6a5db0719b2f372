// The settings file: its place and section, the number rules, and saves and
// loads through the system's profile on real files.
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/error.h"
#include "util/module_path.h"
#include "util/texts.h"

namespace vemlo {
namespace {

// One executable path and the settings file, section and default folder expected for it.
struct PathCase {
  const char* name;
  std::string executable;
  bool windows;
  std::string settingsFile;
  std::string section;  // when the login name is empty
  std::string folder;
};

// The settings file is the executable path with the extension after the last dot of the file name
// replaced by ".ini", or ".ini" appended when there is none. The section is the file name when the
// login name is empty, else the login name. The default folder is everything up to and including
// the last separator.
TEST(SettingsPlace, FileSectionAndFolderFollowTheExecutable) {
  const PathCase cases[] = {
      {"usual", "C:\\Program Files\\Vemlo\\vemlo.exe", true, "C:\\Program Files\\Vemlo\\vemlo.ini", "vemlo.exe",
       "C:\\Program Files\\Vemlo\\"},
      {"no extension", "C:\\tools\\vemlo", true, "C:\\tools\\vemlo.ini", "vemlo", "C:\\tools\\"},
      {"dot in a folder name", "C:\\v1.2\\vemlo", true, "C:\\v1.2\\vemlo.ini", "vemlo", "C:\\v1.2\\"},
      {"two dots", "C:\\x\\vemlo.old.EXE", true, "C:\\x\\vemlo.old.ini", "vemlo.old.EXE", "C:\\x\\"},
      {"name ending in a dot", "C:\\x\\vemlo.", true, "C:\\x\\vemlo.ini", "vemlo.", "C:\\x\\"},
      {"drive without folder", "C:vemlo.exe", true, "C:vemlo.ini", "vemlo.exe", "C:"},
      // "ソ" is 0x83 0x5C: its second byte is no backslash.
      {"double-byte name", "C:\\a\\x.y\x83\x5C", true, "C:\\a\\x.ini", "x.y\x83\x5C", "C:\\a\\"},
      {"double-byte folder", "C:\\\x83\x5C\x83\x74\x83\x67\\vemlo.exe", true, "C:\\\x83\x5C\x83\x74\x83\x67\\vemlo.ini",
       "vemlo.exe", "C:\\\x83\x5C\x83\x74\x83\x67\\"},
      {"posix", "/opt/vemlo/bin/vemlo", false, "/opt/vemlo/bin/vemlo.ini", "vemlo", "/opt/vemlo/bin/"},
      {"posix dot folder", "/home/u/.local/vemlo", false, "/home/u/.local/vemlo.ini", "vemlo", "/home/u/.local/"},
      {"posix extension", "/srv/vemlo.bin", false, "/srv/vemlo.ini", "vemlo.bin", "/srv/"},
      {"posix backslash is a letter", "/srv/a\\b.c", false, "/srv/a\\b.ini", "a\\b.c", "/srv/"},
  };
  for (const PathCase& c : cases) {
    // Windows rows use Shift-JIS byte rules, so a 0x5C after a lead byte is no separator.
    const PathRules rules = c.windows ? PathRules::Windows(Dbcs::ShiftJis()) : PathRules::Posix();
    EXPECT_EQ(SettingsFilePath(c.executable, rules), c.settingsFile) << "[" << c.name << "]";
    EXPECT_EQ(SettingsSection("", c.executable, rules), c.section) << "[" << c.name << "]";
    EXPECT_EQ(SettingsSection("taro", c.executable, rules), "taro") << "[" << c.name << "]";
    EXPECT_EQ(DefaultSaveFolder(c.executable, rules), c.folder) << "[" << c.name << "]";
    EXPECT_EQ(DefaultSettings(c.executable, rules).saveFolder, c.folder) << "[" << c.name << "]";
  }
  // The help file takes the same name with ".pdf"; the dot in the folder name is not taken for an
  // extension.
  EXPECT_EQ(HelpFilePath("C:\\x.y\\vemlo.exe", PathRules::Windows(Dbcs::ShiftJis())), "C:\\x.y\\vemlo.pdf");
}

TEST(SettingsPlace, DefaultsOfTheFields) {
  const SettingsValues v = DefaultSettings("C:\\Vemlo\\vemlo.exe", PathRules::Windows(Dbcs::ShiftJis()));
  EXPECT_EQ(v.top, 0);
  EXPECT_EQ(v.left, 0);
  EXPECT_EQ(v.user, "admin");
  EXPECT_EQ(v.password, "");
  EXPECT_EQ(v.logAddress, "http://aterm.me/system.log");
  EXPECT_EQ(v.saveFolder, "C:\\Vemlo\\");
  EXPECT_EQ(v.interval, "10");
}

// Runs against the real program. The folder found must be non-empty, the file name after it must
// start with core_tests, and the path must be an existing file.
TEST(SettingsPlace, ExecutablePathNamesThisTestProgram) {
  const std::string path = ExecutablePath();
  const PathRules rules = SystemFileSystem().Rules();
  const std::string folder = DefaultSaveFolder(path, rules);
  EXPECT_FALSE(folder.empty()) << path;
  EXPECT_EQ(path.substr(folder.size(), 10), "core_tests") << path;
  EXPECT_TRUE(SystemFileSystem().IsFile(path)) << path;
}

// Accepted forms are an optional sign with decimal digits, or "0x"/"0X" with hex digits and no
// sign, inside int range. 0x7FFFFFFF is the largest hex value taken. Blanks, empty text, a lone
// sign, fractions and overflow give the fallback, 42 here.
TEST(SettingsNumbers, StoredIntegers) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"12", 12},
      {"-5", -5},
      {"+3", 3},
      {"007", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0x0", 0},
      {"0x7FFFFFFF", INT_MAX},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      // Malformed or out of range: the default.
      {"0x", 42},
      {"0x1G", 42},
      {"", 42},
      {" 7", 42},
      {"7 ", 42},
      {"-", 42},
      {"+", 42},
      {"1.5", 42},
      {"-0x5", 42},
      {"0x-5", 42},
      {"0x80000000", 42},
      {"2147483648", 42},
      {"-2147483649", 42},
      {"99999999999999999999", 42},
      {"0x99999999999999999999", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileInteger(c.text, 42), c.expected) << "[" << c.text << "]";
}

// A text that is not wholly a signed decimal number gives 1, as "1.", "0x10" and "abc" show.
// Overflow is held at LONG_MAX or -LONG_MAX. The milliseconds clamp the value to 1 to 99 minutes:
// 10 gives 600000, while 0 and -5 give 60000 and 150 gives 5940000.
TEST(SettingsNumbers, IntervalRules) {
  const struct {
    const char* text;
    long value;
    unsigned milliseconds;
  } cases[] = {
      {"10", 10, 600000},
      {"1", 1, 60000},
      {"99", 99, 5940000},
      {"0", 0, 60000},
      {"150", 150, 5940000},
      {"-5", -5, 60000},
      {"+3", 3, 180000},
      {"", 1, 60000},
      {"-", 1, 60000},
      {"1.", 1, 60000},
      {"abc", 1, 60000},
      {"0x10", 1, 60000},
      {"99999999999999999999", LONG_MAX, 5940000},
      {"-99999999999999999999", -LONG_MAX, 60000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntervalValue(c.text), c.value) << "[" << c.text << "]";
    EXPECT_EQ(IntervalMilliseconds(c.text), c.milliseconds) << "[" << c.text << "]";
  }
}

// A negative position, a password holding '=', ';' and quotes, a double-byte folder and interval
// "0", so saving must write each text as it stands.
SettingsValues Sample() {
  SettingsValues v;
  v.top = -12;
  v.left = 34;
  v.user = "admin";
  v.password = "pa=ss;\"w\"";
  v.logAddress = "http://aterm.me/system.log";
  v.saveFolder = "C:\\\x83\x5C\x83\x74\x83\x67\\";
  v.interval = "0";
  return v;
}

// The seven keys of Sample in table order, exactly as a first save writes them.
const char kSampleKeys[] =
    "SetupTop=-12\r\nSetupLeft=34\r\nAtermUserName=admin\r\nAtermPassword=pa=ss;\"w\"\r\n"
    "LOGURI=http://aterm.me/system.log\r\nSaveFolder=C:\\\x83\x5C\x83\x74\x83\x67\\\r\nIntervalTime=0\r\n";

// A new file gets one section named by the login name, holding all seven keys in order.
TEST(SettingsFile, FirstSaveMakesOneSectionWithTheSevenKeysInOrder) {
  TempDir dir;
  const std::string path = dir / "vemlo.ini";
  FileProfile profile(path);
  SaveSettings(profile, "taro", Sample());
  EXPECT_EQ(ReadBytes(path), std::string("[taro]\r\n") + kSampleKeys);
}

TEST(SettingsFile, SaveKeepsOtherSectionsAndKeys) {
  TempDir dir;
  const std::string path = dir / "vemlo.ini";
  // The sections before and after the own one must stay byte for byte.
  const std::string hanako = "[hanako]\r\nSetupTop=5\r\nAtermPassword=hers\r\n";
  const std::string zz = "[zz]\r\nk=v\r\n";
  WriteBytes(path, hanako + "[TARO]\r\nSetupWidth=300\r\natermusername=old\r\n" + zz);
  FileProfile profile(path);
  SaveSettings(profile, "taro", Sample());
  // The own section's keys change where they stand and the rest come at its
  // end, after the size key no one reads.
  EXPECT_EQ(ReadBytes(path), hanako +
                                 "[TARO]\r\nSetupWidth=300\r\natermusername=admin\r\nSetupTop=-12\r\nSetupLeft=34\r\n"
                                 "AtermPassword=pa=ss;\"w\"\r\nLOGURI=http://aterm.me/system.log\r\n"
                                 "SaveFolder=C:\\\x83\x5C\x83\x74\x83\x67\\\r\nIntervalTime=0\r\n" +
                                 zz);
}

// Only the own section is read. Numbers follow ProfileInteger with fallback 0, so "0x20" gives 32
// and "left" replaces 99 with 0. Texts are taken as they stand, even empty or not numeric, and
// absent text keys keep their earlier values.
TEST(SettingsFile, LoadReadsOnlyTheOwnSection) {
  TempDir dir;
  const std::string path = dir / "vemlo.ini";
  WriteBytes(path,
             "[hanako]\r\nSetupTop=5\r\nAtermUserName=hers\r\nSaveFolder=D:\\\r\n"
             "[taro]\r\nSetupTop=0x20\r\nSetupLeft=left\r\nAtermPassword=secret\r\nSaveFolder=\r\n"
             "IntervalTime=ten\r\n");
  FileProfile profile(path);
  SettingsValues v = DefaultSettings("C:\\Vemlo\\vemlo.exe", PathRules::Windows(Dbcs::ShiftJis()));
  v.left = 99;
  LoadSettings(profile, "taro", v);
  EXPECT_EQ(v.top, 32);
  EXPECT_EQ(v.left, 0);  // not a number
  EXPECT_EQ(v.user, "admin");
  EXPECT_EQ(v.password, "secret");
  EXPECT_EQ(v.logAddress, "http://aterm.me/system.log");
  EXPECT_EQ(v.saveFolder, "");  // present and empty
  EXPECT_EQ(v.interval, "ten");
}

// With no file, both positions become 0 while the texts keep their values, and loading creates no
// file.
TEST(SettingsFile, LoadWithoutFileKeepsTheDefaultsAndPutsTheWindowAtTheCorner) {
  TempDir dir;
  FileProfile profile(dir / "vemlo.ini");
  SettingsValues v = Sample();
  LoadSettings(profile, "taro", v);
  SettingsValues expected = Sample();
  expected.top = expected.left = 0;
  EXPECT_EQ(v.top, expected.top);
  EXPECT_EQ(v.left, expected.left);
  EXPECT_EQ(v.user + "|" + v.password + "|" + v.logAddress + "|" + v.saveFolder + "|" + v.interval,
            expected.user + "|" + expected.password + "|" + expected.logAddress + "|" + expected.saveFolder + "|" +
                expected.interval);
  EXPECT_FALSE(test::Exists(dir / "vemlo.ini"));
}

// Another section saved first does not disturb the own one, and "TARO" finds the section saved as
// "taro".
TEST(SettingsFile, SavedSettingsLoadBack) {
  TempDir dir;
  FileProfile profile(dir / "vemlo.ini");
  SaveSettings(profile, "hanako", DefaultSettings("C:\\other.exe", PathRules::Windows(Dbcs::ShiftJis())));
  SaveSettings(profile, "taro", Sample());
  SettingsValues v;
  LoadSettings(profile, "TARO", v);
  const SettingsValues s = Sample();
  EXPECT_EQ(v.top, s.top);
  EXPECT_EQ(v.left, s.left);
  EXPECT_EQ(v.user, s.user);
  EXPECT_EQ(v.password, s.password);
  EXPECT_EQ(v.logAddress, s.logAddress);
  EXPECT_EQ(v.saveFolder, s.saveFolder);
  EXPECT_EQ(v.interval, s.interval);
}

// A program's own keys, kept in a table of the same kind beside the shared
// ones, follow the same rules in the same section.
struct ExtraValues {
  int port = 7;
  std::string server = "none";
};
// Each entry holds the key name, its kind, a pointer to the int member for a Position key or to
// the string member for a Text key, and the fallback text.
const std::array<SettingKey<ExtraValues>, 2> kExtraKeys = {{
    {"ExtraServer", SettingKind::Text, nullptr, &ExtraValues::server, "none"},
    {"ExtraPort", SettingKind::Position, &ExtraValues::port, nullptr, "0"},
}};

TEST(SettingsFile, FurtherKeysOfAProgramShareTheSectionAndTheRules) {
  struct Case {
    const char* name;
    std::string file;
    int port;
    std::string server;
    bool holdsAny;
  };
  // In every row where ExtraPort is absent or not a number, the port ends as 0, though ExtraValues
  // starts it at 7. HoldsAnyKey is true only when the own section holds one of the table's keys,
  // matched without letter case.
  const Case cases[] = {
      {"no file", "", 0, "none", false},
      {"both keys", "[taro]\r\nextraserver=log.example\r\nExtraPort=0x10\r\n", 16, "log.example", true},
      {"empty text, bad number", "[taro]\r\nExtraServer=\r\nExtraPort=ten\r\n", 0, "", true},
      {"other section only", "[hanako]\r\nExtraServer=hers\r\n", 0, "none", false},
      {"shared keys only", std::string("[taro]\r\n") + kSampleKeys, 0, "none", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "vemlo.ini";
    // An empty file text means no file is written at all.
    if (!c.file.empty()) WriteBytes(path, c.file);
    FileProfile profile(path);
    ExtraValues v;
    LoadKeys(profile, "taro", kExtraKeys, v);
    EXPECT_EQ(v.port, c.port) << "[" << c.name << "]";
    EXPECT_EQ(v.server, c.server) << "[" << c.name << "]";
    EXPECT_EQ(HoldsAnyKey(profile, "taro", kExtraKeys), c.holdsAny) << "[" << c.name << "]";
  }
  // Saved after the shared keys, they leave those as they stand.
  TempDir dir;
  const std::string path = dir / "vemlo.ini";
  FileProfile profile(path);
  SaveSettings(profile, "taro", Sample());
  // The extra keys are appended after the seven shared ones in table order, and the shared keys
  // stay as they were.
  SaveKeys(profile, "taro", kExtraKeys, ExtraValues{-3, "a=b"});
  EXPECT_EQ(ReadBytes(path), std::string("[taro]\r\n") + kSampleKeys + "ExtraServer=a=b\r\nExtraPort=-3\r\n");
}

// Each entry's default is its fallback; a Text key without one gets the executable's folder, and
// any other key gets "". FindSettingsKey returns the table entry itself for each name and nullptr
// for an unknown name.
TEST(SettingsTable, DefaultsComeFromTheTable) {
  const SettingsValues v = DefaultSettings("C:\\Vemlo\\vemlo.exe", PathRules::Windows(Dbcs::ShiftJis()));
  for (const SettingsKey& key : kSettingsKeys) {
    const std::string expected = key.fallback ? key.fallback : key.kind == SettingKind::Text ? "C:\\Vemlo\\" : "";
    const std::string got = key.kind == SettingKind::Position ? std::to_string(v.*key.number) : v.*key.text;
    EXPECT_EQ(got, expected) << "[" << key.name << "]";
    EXPECT_EQ(FindSettingsKey(key.name), &key) << "[" << key.name << "]";
  }
  EXPECT_EQ(FindSettingsKey("DataSet"), nullptr);
}

// A file that cannot be written. The read-only attribute or mode does not
// stop root, which the tests run as on Linux and which Wine maps Windows
// users to, so these places fail for everyone: a folder that does not exist,
// and a "folder" that is a file.
TEST(SettingsFile, UnwritableFileFailsWithItsPathAndWritesNothing) {
  TempDir dir;
  WriteBytes(dir / "plain", "x");
  // Each path pairs with the errno the failed save must report: ENOENT for a missing folder,
  // ENOTDIR where a plain file stands in the folder's place.
  const std::pair<std::string, int> cases[] = {{dir / "missing/vemlo.ini", ENOENT}, {dir / "plain/vemlo.ini", ENOTDIR}};
  for (const auto& [path, error] : cases) {
    FileProfile profile(path);
    // The error is the cannot-write message with the path, joined with the system reason for that
    // errno.
    EXPECT_EQ(ErrorOf([&] { SaveSettings(profile, "taro", Sample()); }),
              test::WithSystemReason(Format(texts::kCannotWriteIni, path.c_str()), error))
        << path;
    EXPECT_FALSE(test::Exists(path)) << path;
    // A read after the failed save finds no key, so nothing was kept.
    EXPECT_EQ(Show(profile.Read("taro", "SetupTop")), "(absent)") << path;
  }
  // The file used as a folder is unchanged, and the temporary folder holds nothing else.
  EXPECT_EQ(ReadBytes(dir / "plain"), "x");
  EXPECT_EQ(test::ListFiles(dir.Path()), std::vector<std::string>{"plain"});
}

// Records the writes and fails the one numbered failAt.
class FailingProfile : public Profile {
 public:
  // failAt counts writes from 1; a number past the last write never fails.
  explicit FailingProfile(int failAt) : failAt_(failAt) {}
  std::optional<std::string> Read(const std::string&, const std::string&) override { return std::nullopt; }
  void Write(const std::string& section, const std::string& key, const std::string& value) override {
    // The check comes before the write is recorded, so written lists only the writes before the
    // failing one.
    if (static_cast<int>(written.size()) + 1 == failAt_) Fail("write " + key + " failed");
    written.push_back(section + "/" + key + "=" + value);
  }
  std::vector<std::string> written;

 private:
  int failAt_;
};

// For failAt 1 to 7 the save stops after failAt - 1 writes and reports that key's error. failAt 8
// lies past the seven writes, so all seven succeed with no error.
TEST(SettingsFile, SaveStopsAtTheFirstFailedWrite) {
  const std::vector<std::string> all = {
      "taro/SetupTop=-12",
      "taro/SetupLeft=34",
      "taro/AtermUserName=admin",
      "taro/AtermPassword=pa=ss;\"w\"",
      "taro/LOGURI=http://aterm.me/system.log",
      "taro/SaveFolder=C:\\\x83\x5C\x83\x74\x83\x67\\",
      "taro/IntervalTime=0",
  };
  const char* keys[] = {"SetupTop", "SetupLeft",  "AtermUserName", "AtermPassword",
                        "LOGURI",   "SaveFolder", "IntervalTime"};
  for (int failAt = 1; failAt <= 8; ++failAt) {
    FailingProfile profile(failAt);
    const std::string error = ErrorOf([&] { SaveSettings(profile, "taro", Sample()); });
    // failAt - 1 capped at 7: failAt 3 leaves SetupTop and SetupLeft written, and failAt 8 leaves
    // all seven.
    const size_t done = static_cast<size_t>(failAt - 1 < 7 ? failAt - 1 : 7);
    EXPECT_EQ(profile.written, std::vector<std::string>(all.begin(), all.begin() + done))
        << "[fail at " << failAt << "]";
    EXPECT_EQ(error, failAt <= 7 ? "write " + std::string(keys[failAt - 1]) + " failed" : "(no error)")
        << "[fail at " << failAt << "]";
  }
}

}  // namespace
}  // namespace vemlo
