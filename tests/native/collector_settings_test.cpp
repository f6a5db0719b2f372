// The collector's settings: the Windows settings file read at a Linux path,
// made with the defaults when missing, and the notices of the start.
#include "linux/collector_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/mode_posix.h"
#include "support/test_support.h"
#include "util/error.h"

namespace vemlo {
namespace {

using test::ModeOf;

// The login "taro"'s place, no --section, no credentials.
SettingsPlace Taro(const std::string& file) { return {file, "taro", false, ""}; }

// A missing file is written with CR LF line ends, under a section named after the login, with
// every default key in a fixed order, the given archive folder as SaveFolder, and mode 0600.
TEST(CollectorSettings, MissingFileIsMadeWithTheDefaults) {
  TempDir dir;
  const std::string file = dir / "vemlo.ini";
  const SettingsValues defaults = CollectorDefaults("/home/taro/.local/share/vemlo/");
  // The umask is cleared so that 0600 comes from the code and not from the process's mask.
  const mode_t oldMask = ::umask(0);
  const LoadedSettings loaded = LoadCollectorSettings(Taro(file), defaults);
  ::umask(oldMask);
  EXPECT_EQ(ReadBytes(file),
            "[taro]\r\nSetupTop=0\r\nSetupLeft=0\r\nAtermUserName=admin\r\nAtermPassword=\r\n"
            "LOGURI=http://aterm.me/system.log\r\nSaveFolder=/home/taro/.local/share/vemlo/\r\nIntervalTime=10\r\n"
            "SyslogServer=\r\nSyslogFacility=local0\r\n");
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_FALSE(OthersMayRead(file));
  EXPECT_EQ(loaded.values.saveFolder, "/home/taro/.local/share/vemlo/");
  EXPECT_EQ(loaded.values.interval, "10");
  ASSERT_EQ(loaded.notices.size(), 1u);
  // rfind with position 0 matches only at the start, so this checks that the notice begins with
  // the text while allowing more after it.
  EXPECT_EQ(loaded.notices[0].rfind("created " + file + " with the default settings", 0), 0u) << loaded.notices[0];
  // The second start reads what the first one made, and says nothing.
  EXPECT_EQ(LoadCollectorSettings(Taro(file), defaults).notices, std::vector<std::string>());
}

// The missing parent folder is not made here. The write error comes back wrapped in the "vemlo:
// cannot create the settings file:" prefix.
TEST(CollectorSettings, FileThatCannotBeMadeIsAnError) {
  TempDir dir;
  const std::string file = dir / "missing/vemlo.ini";
  EXPECT_EQ(ErrorOf([&] { LoadCollectorSettings(Taro(file), CollectorDefaults("/a/")); }),
            "vemlo: cannot create the settings file: cannot write " + file + ": No such file or directory");
}

// The section when the login's is missing: the file's only one, unless
// --section named it; with more than one, the defaults.
TEST(CollectorSettings, TheOnlySectionStandsInForAMissingOne) {
  // Each place gives the file, the login, whether --section named the section, and a credentials
  // folder; "FILE" is replaced by the real path before use.
  const struct {
    const char* name;
    std::string content;
    SettingsPlace place;  // FILE for the file
    std::string section, password;
    std::vector<std::string> notices;
  } cases[] = {
      {"only another section",
       "[hanako]\r\nAtermPassword=h\r\nSyslogServer=udp://nas\r\n",
       {"FILE", "taro", false, ""},
       "hanako",
       "h",
       {"FILE holds no settings in section [taro]; its only section [hanako] is used"}},
      {"the login's own",
       "[hanako]\r\nAtermPassword=h\r\n[TARO]\r\nAtermPassword=t\r\n",
       {"FILE", "taro", false, ""},
       "taro",
       "t",
       {}},
      {"named with --section",
       "[hanako]\r\nAtermPassword=h\r\n",
       {"FILE", "jiro", true, ""},
       "jiro",
       "",
       {"warning: FILE holds no settings in section [jiro]; the defaults are used"}},
      {"two others",
       "[hanako]\r\nAtermPassword=h\r\n[jiro]\r\nAtermPassword=j\r\n",
       {"FILE", "taro", false, ""},
       "taro",
       "",
       {"warning: FILE holds no settings in section [taro]; the defaults are used"}},
  };
  // Each case gets its own folder, so no file from an earlier case can be read.
  for (const auto& c : cases) {
    TempDir dir;
    const std::string file = dir / "vemlo.ini";
    WriteBytes(file, c.content);
    SettingsPlace place = c.place;
    place.file = file;
    std::vector<std::string> expected;
    for (std::string notice : c.notices) {
      // Replaces every "FILE" in the expected notice with this case's path.
      for (size_t at; (at = notice.find("FILE")) != std::string::npos;) notice.replace(at, 4, file);
      expected.push_back(notice);
    }
    const LoadedSettings loaded = LoadCollectorSettings(place, CollectorDefaults("/d/"));
    // The section is looked up without regard to case: "[TARO]" serves the login "taro", and the
    // section is reported as the login spells it.
    EXPECT_EQ(loaded.section, c.section) << "[" << c.name << "]";
    EXPECT_EQ(loaded.values.password, c.password) << "[" << c.name << "]";
    EXPECT_EQ(loaded.notices, expected) << "[" << c.name << "]";
    // Only the fallback case checks the forward server, showing that the only section's syslog
    // value is taken along with its password.
    if (c.section == "hanako") {
      EXPECT_EQ(loaded.forward.server, "udp://nas") << "[" << c.name << "]";
    }
  }
}

// systemd's credential: its password wins over AtermPassword, without one
// final line break; a folder without the file changes nothing.
TEST(CollectorSettings, ThePasswordOfTheCredentialWins) {
  // Only one final "\n" is stripped: "two\n\n" gives "two\n", and "sp ace \r\n" keeps its "\r". An
  // empty credential gives an empty password over "in-file", and any credential file brings
  // exactly one notice.
  TempDir dir;
  const std::string file = dir / "vemlo.ini";
  WriteBytes(file, "[taro]\r\nAtermPassword=in-file\r\n");
  const std::string credentials = dir / "credentials";
  ASSERT_EQ(::mkdir(credentials.c_str(), 0700), 0);
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "in-file"}, {"secret\n", "secret"},       {"secret", "secret"},
      {"two\n\n", "two\n"}, {"sp ace \r\n", "sp ace \r"}, {"", ""},
  };
  for (const auto& [content, password] : cases) {
    const std::string path = credentials + "/password";
    // The previous case's credential is removed first. When there is none, the call fails and that
    // failure is ignored.
    std::remove(path.c_str());
    if (content) WriteBytes(path, content);
    const LoadedSettings loaded = LoadCollectorSettings({file, "taro", false, credentials}, CollectorDefaults("/d/"));
    EXPECT_EQ(loaded.values.password, password) << "[" << (content ? content : "no file") << "]";
    EXPECT_EQ(loaded.notices.size(), content ? 1u : 0u) << "[" << (content ? content : "no file") << "]";
  }
  // There but not readable: an error, not the file's password.
  const std::string path = credentials + "/password";
  std::remove(path.c_str());
  // A folder in place of the password file makes loading fail with the open error, rather than
  // fall back to AtermPassword.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(ErrorOf([&] {
              LoadCollectorSettings({file, "taro", false, credentials}, CollectorDefaults("/d/"));
            }),
            "cannot open " + path + ": Is a directory");
}

// A file as the Windows program leaves it: CR LF, other users' sections, the
// window's position, keys in any case, an empty value that empties a field.
TEST(CollectorSettings, WindowsFileWorksAsItStands) {
  TempDir dir;
  const std::string file = dir / "vemlo.ini";
  // The password bytes are kept as they are, and keys match in any case. The other section's
  // Windows SaveFolder raises no notice because only [taro] is read, and the window-position keys
  // are accepted silently.
  const std::string windowsFile =
      "[hanako]\r\nAtermPassword=other\r\nSaveFolder=D:\\logs\\\r\n"
      "[taro]\r\nSetupTop=120\r\nSetupLeft=-8\r\nAtermUserName=root\r\nATERMPASSWORD=p\x83\x5Cw\r\n"
      "LOGURI=http://192.168.0.1/system.log\r\nSaveFolder=/srv/log\r\nIntervalTime=abc\r\n";
  WriteBytes(file, windowsFile);
  const LoadedSettings loaded = LoadCollectorSettings(Taro(file), CollectorDefaults("/default/"));
  EXPECT_EQ(loaded.values.user, "root");
  EXPECT_EQ(loaded.values.password, "p\x83\x5Cw");
  EXPECT_EQ(loaded.values.logAddress, "http://192.168.0.1/system.log");
  EXPECT_EQ(loaded.values.saveFolder, "/srv/log");
  // A non-numeric IntervalTime such as "abc" falls back to 1 minute.
  EXPECT_EQ(IntervalMinutes(loaded.values), 1) << "a text that is not a number";
  EXPECT_EQ(loaded.notices, std::vector<std::string>());
  // The file is compared byte for byte: loading an existing file never rewrites it.
  EXPECT_EQ(ReadBytes(file), windowsFile) << "reading changed the file";
}

// Contents of a settings file and the notices loading it must give for the login "taro".
struct NoticeCase {
  const char* name;
  std::string content;
  std::vector<std::string> notices;  // with FILE for the file's path
};

// A section holding only unknown keys counts as holding no settings, as an empty file does. A
// Windows-style SaveFolder brings a warning that quotes the value and names the file.
TEST(CollectorSettings, NoticesOfTheStart) {
  const NoticeCase cases[] = {
      {"good file", "[taro]\r\nSaveFolder=/srv/log/\r\n", {}},
      {"only another user",
       "[hanako]\r\nAtermPassword=x\r\n",
       {"FILE holds no settings in section [taro]; its only section [hanako] is used"}},
      {"only other users",
       "[hanako]\r\nAtermPassword=x\r\n[jiro]\r\n",
       {"warning: FILE holds no settings in section [taro]; the defaults are used"}},
      {"own section with other keys only",
       "[taro]\r\nSetupWidth=5\r\n",
       {"warning: FILE holds no settings in section [taro]; the defaults are used"}},
      {"empty file", "", {"warning: FILE holds no settings in section [taro]; the defaults are used"}},
      {"Windows folder",
       "[taro]\r\nSaveFolder=C:\\Program Files\\Vemlo\\\r\n",
       {"warning: SaveFolder \"C:\\Program Files\\Vemlo\\\" is a Windows path; set a Linux folder in FILE"}},
  };
  for (const NoticeCase& c : cases) {
    TempDir dir;
    const std::string file = dir / "vemlo.ini";
    WriteBytes(file, c.content);
    std::vector<std::string> expected;
    for (std::string notice : c.notices) {
      for (size_t at; (at = notice.find("FILE")) != std::string::npos;) notice.replace(at, 4, file);
      expected.push_back(notice);
    }
    EXPECT_EQ(LoadCollectorSettings(Taro(file), CollectorDefaults("/d/")).notices, expected) << "[" << c.name << "]";
  }
}

// Windows-like means a single letter and a colon at the start, a leading "\\", or any backslash.
// So "1:/x", "ab:/x", "./C:" and "/mnt/c:" are not, while "log\\2024" is.
TEST(CollectorSettings, WhatLooksLikeAWindowsPath) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\Log\\", true}, {"c:/log", true},     {"Z:", true},     {"\\\\nas\\share", true},
      {"log\\2024", true}, {"/srv/log/", false}, {"log", false},   {"", false},
      {"/mnt/c:", false},  {"1:/x", false},      {"ab:/x", false}, {"./C:", false},
  };
  for (const auto& [folder, windows] : cases) EXPECT_EQ(LooksLikeWindowsPath(folder), windows) << "[" << folder << "]";
}

// Minutes are clamped to 1..99. Empty, non-numeric or trailing text gives 1, and "0" and "-5" give
// 1. "100" gives 99, and so does a number too large to hold.
TEST(CollectorSettings, IntervalMinutesFollowTheWindowsRules) {
  const std::pair<const char*, long> cases[] = {{"10", 10},  {"1", 1}, {"99", 99}, {"0", 1},  {"-5", 1},
                                                {"100", 99}, {"", 1},  {"x", 1},   {"5x", 1}, {"99999999999999", 99}};
  for (const auto& [text, minutes] : cases) {
    SettingsValues values;
    values.interval = text;
    EXPECT_EQ(IntervalMinutes(values), minutes) << "[" << text << "]";
  }
}

// Either the group or the others read bit counts: 0640 and 0604 are readable by others, while 0620
// (write only) and 0400 are not. A missing file counts as not readable.
TEST(CollectorSettings, ReadableByOthers) {
  TempDir dir;
  const std::string file = dir / "vemlo.ini";
  WriteBytes(file, "");
  const std::pair<mode_t, bool> cases[] = {{0600, false}, {0640, true}, {0604, true}, {0620, false}, {0400, false}};
  for (const auto& [mode, readable] : cases) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    EXPECT_EQ(OthersMayRead(file), readable) << "[" << std::oct << mode << "]";
  }
  EXPECT_FALSE(OthersMayRead(dir / "missing"));
}

}  // namespace
}  // namespace vemlo
