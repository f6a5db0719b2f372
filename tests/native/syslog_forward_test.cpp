// The parts of forwarding to syslog: addresses, facilities, the messages,
// the queue on disk and the status line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "collect/fetch.h"
#include "forward/address.h"
#include "forward/forward_settings.h"
#include "forward/message.h"
#include "forward/queue.h"
#include "forward/queue_place.h"
#include "forward/transport.h"
#include "linux/cycle_status.h"
#include "support/test_support.h"
#include "util/error.h"
#include "util/io_posix.h"
#include "util/user_folders_posix.h"

namespace vemlo {
namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
 public:
  // Remembers whether TZ was set at all, so the destructor can put back unset as unset rather than
  // as an empty value. tzset makes the C library take up each change of TZ at once.
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_;
  std::string old_;
};

// Cases show the default port 514 when none is given, brackets taken off an IPv6 host, the scheme
// matched in any case, unix: giving only a path, and text keeping the address exactly as written.
TEST(SyslogAddressTest, ReadsTheFourKinds) {
  struct Case {
    const char* text;
    SyslogTransport transport;
    const char* host;
    const char* port;
    const char* path;
  };
  const Case cases[] = {
      {"udp://logs.home", SyslogTransport::kUdp, "logs.home", "514", ""},
      {"udp://192.168.1.10:5514", SyslogTransport::kUdp, "192.168.1.10", "5514", ""},
      {"TCP://nas:601", SyslogTransport::kTcp, "nas", "601", ""},
      {"tcp://[fd00::1]", SyslogTransport::kTcp, "fd00::1", "514", ""},
      {"tcp://[::1]:6514", SyslogTransport::kTcp, "::1", "6514", ""},
      {"relp://127.0.0.1:2514", SyslogTransport::kRelp, "127.0.0.1", "2514", ""},
      {"unix:/dev/log", SyslogTransport::kUnix, "", "", "/dev/log"},
  };
  for (const Case& c : cases) {
    SyslogAddress address;
    std::string reason;
    ASSERT_TRUE(ParseSyslogAddress(c.text, address, reason)) << "[" << c.text << "] " << reason;
    EXPECT_EQ(address.transport, c.transport) << "[" << c.text << "]";
    EXPECT_EQ(address.host, c.host) << "[" << c.text << "]";
    EXPECT_EQ(address.port, c.port) << "[" << c.text << "]";
    EXPECT_EQ(address.path, c.path) << "[" << c.text << "]";
    EXPECT_EQ(address.text, c.text) << "[" << c.text << "]";
  }
}

// The reasons are compared word for word. A port is refused when it is empty, 0, above 65535 or
// not all digits. Only relp has no default port. A unix path must be absolute and not over a
// hundred characters long.
TEST(SyslogAddressTest, RefusesMalformedOnesWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "it must begin with udp://, tcp://, relp:// or unix:"},
      {"logs.home:514", "it must begin with udp://, tcp://, relp:// or unix:"},
      {"http://logs.home", "it must begin with udp://, tcp://, relp:// or unix:"},
      {"udp://", "no valid host name or address after the scheme"},
      {"udp://:514", "no valid host name or address after the scheme"},
      {"tcp://host name", "no valid host name or address after the scheme"},
      {"tcp://[fd00::1", "no valid host name or address after the scheme"},
      {"tcp://[zz]:1", "no valid host name or address after the scheme"},
      {"tcp://host:0", "the port must be a number from 1 to 65535"},
      {"tcp://host:65536", "the port must be a number from 1 to 65535"},
      {"tcp://host:", "the port must be a number from 1 to 65535"},
      {"tcp://host:5x", "the port must be a number from 1 to 65535"},
      {"tcp://host/", "a network address takes no path"},
      {"udp://host:514/x", "a network address takes no path"},
      {"relp://host", "relp:// needs a port (relp://HOST:PORT)"},
      {"unix:", "unix: needs an absolute path (unix:/dev/log)"},
      {"unix:dev/log", "unix: needs an absolute path (unix:/dev/log)"},
      {"unix:/"
       "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678",
       "the socket's path is too long"},
  };
  for (const Case& c : cases) {
    SyslogAddress address;
    std::string reason;
    EXPECT_FALSE(ParseSyslogAddress(c.text, address, reason)) << "[" << c.text << "]";
    EXPECT_EQ(reason, c.reason) << "[" << c.text << "]";
  }
}

// Names match in any case, and local0 to local7 map to 16 to 23. Numbers, unknown names, local8, a
// bare "local" and a leading blank are refused.
TEST(SyslogAddressTest, FacilitiesByName) {
  const std::pair<const char*, int> good[] = {{"kern", 0},    {"user", 1},    {"daemon", 3}, {"ftp", 11},
                                              {"local0", 16}, {"LOCAL7", 23}, {"Local3", 19}};
  for (const auto& [name, code] : good) {
    int found = -1;
    EXPECT_TRUE(ParseFacility(name, found)) << "[" << name << "]";
    EXPECT_EQ(found, code) << "[" << name << "]";
  }
  for (const char* name : {"", "local8", "local", "16", "info", " local0"}) {
    int found = -1;
    EXPECT_FALSE(ParseFacility(name, found)) << "[" << name << "]";
  }
}

// MakeForwardTarget takes the settings, the name to blame in errors (a key of the settings file or
// a command-line option), the state folder and the settings lock file. An empty state folder
// leaves the queue without a place.
TEST(ForwardSettingsTest, ErrorsNameTheKeyAndTheValue) {
  struct Case {
    ForwardSettings settings;
    const char* key;
    const char* state;
    const char* error;
  };
  const Case cases[] = {
      {{"tcp//nas", ""},
       "SyslogServer",
       "/s",
       "SyslogServer \"tcp//nas\" is not a syslog address: it must begin with udp://, tcp://, relp:// or unix:"},
      {{"relp://nas", ""},
       "--syslog",
       "/s",
       "--syslog \"relp://nas\" is not a syslog address: relp:// needs a port "
       "(relp://HOST:PORT)"},
      {{"udp://nas", "local9"},
       "SyslogServer",
       "/s",
       "SyslogFacility \"local9\" is not a syslog facility (kern, user, mail, daemon, auth, syslog, lpr, news, uucp, "
       "cron, authpriv, ftp, local0 to local7)"},
      {{"udp://nas", ""}, "SyslogServer", "", "cannot tell the folder of the syslog queue (HOME is not set)"},
      {{"udp://nas", "daemon"}, "SyslogServer", "/s", "(no error)"},
  };
  // ErrorOf yields "(no error)" when the call throws nothing, as the last case expects.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { MakeForwardTarget(c.settings, c.key, c.state, "/cfg/vemlo.ini.lock"); }), c.error)
        << "[" << c.settings.server << "]";
  }
  // daemon is facility 3. The queue file lies in vemlo under the state folder, and its name begins
  // with the address with its separators made into underscores.
  const ForwardTarget target = MakeForwardTarget({"udp://nas", "daemon"}, "SyslogServer", "/s", "o");
  EXPECT_EQ(target.facility, 3);
  EXPECT_EQ(target.queueFile.rfind("/s/vemlo/udp_nas-", 0), 0u) << target.queueFile;
}

// stateHome is taken from XDG_STATE_HOME when that is absolute, with its trailing slash dropped.
// Otherwise it is HOME, or else the passwd home, followed by .local/state. With no absolute home
// at all it is empty.
TEST(QueuePlaceTest, StateFolderAndOneQueuePerOwnerAndAddress) {
  const auto stateHome = [](const char* home, const char* xdgStateHome, const std::string& passwdHome) {
    return ResolveUserFolders(home, nullptr, nullptr, xdgStateHome, passwdHome).stateHome;
  };
  EXPECT_EQ(stateHome("/home/u", nullptr, "/pw"), "/home/u/.local/state");
  EXPECT_EQ(stateHome("/home/u/", "/xdg/state/", "/pw"), "/xdg/state");
  EXPECT_EQ(stateHome("/home/u", "relative", "/pw"), "/home/u/.local/state");
  EXPECT_EQ(stateHome(nullptr, nullptr, "/pw"), "/pw/.local/state");
  EXPECT_EQ(stateHome("relative", nullptr, ""), "");
  // The queue file name depends on both the settings lock file and the address, and is the same
  // for the same pair. Each settings file thus keeps one queue per address from run to run.
  const std::string a = QueueFileFor("/st", "/c/a.ini.lock", "tcp://nas:514");
  EXPECT_EQ(a.rfind("/st/vemlo/tcp_nas_514-", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 6), ".queue");
  EXPECT_EQ(a, QueueFileFor("/st", "/c/a.ini.lock", "tcp://nas:514"));
  EXPECT_NE(a, QueueFileFor("/st", "/c/b.ini.lock", "tcp://nas:514"));
  EXPECT_NE(a, QueueFileFor("/st", "/c/a.ini.lock", "tcp://nas:515"));
}

// Bytes that do not decode, including a lead byte without a valid second byte, become U+FFFD,
// shown as its UTF-8 bytes EF BF BD.
TEST(SyslogMessageTest, Cp932BecomesUtf8AndUnknownBytesU_FFFD) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"ASCII", "PPP up", "PPP up"},
      {"katakana", "\x83\x65\x83\x58\x83\x67", "テスト"},
      {"half-width kana", "\xB1\xB2", "ｱｲ"},
      {"NEC special (CP932 only)", "\x87\x40", "①"},
      {"lone lead byte inside", "a\x82 b", "a\xEF\xBF\xBD b"},
      {"lone lead byte at the end", "a\x83", "a\xEF\xBF\xBD"},
      {"undefined byte", "x\xA0y", "x\xEF\xBF\xBDy"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932ToUtf8(c.in), c.out) << "[" << c.name << "]";
}

// Rfc5424Time reads the line's leading YYYY/MM/DD hh:mm:ss as local time under TZ and writes it
// with that zone's offset on that date, so daylight saving shifts the offset. A skipped hour, an
// impossible date or time, or any other start gives the nil value "-".
TEST(SyslogMessageTest, TheLinesOwnTimeInTheLocalZoneOrNil) {
  struct Case {
    const char* zone;
    const char* line;
    const char* time;
  };
  const Case cases[] = {
      {"JST-9", "2024/01/30 23:59:58 PPP up", "2024-01-30T23:59:58+09:00"},
      {"UTC0", "2024/01/30 23:59:58 PPP up", "2024-01-30T23:59:58+00:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "2024/07/01 12:00:00 x", "2024-07-01T12:00:00-04:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "2024/01/01 12:00:00 x", "2024-01-01T12:00:00-05:00"},
      {"IST-5:30", "2024/01/01 00:00:00", "2024-01-01T00:00:00+05:30"},
      // A time the clock skips, a date that does not exist, no time at all.
      {"EST5EDT,M3.2.0,M11.1.0", "2024/03/10 02:30:00 x", "-"},
      {"JST-9", "2024/02/30 10:00:00 x", "-"},
      {"JST-9", "2024/01/30 24:00:00 x", "-"},
      {"JST-9", "2024/01/30 10:00:60 x", "-"},
      {"JST-9", "2024/01/30 10:00", "-"},
      {"JST-9", "2024-01-30 10:00:00 x", "-"},
      {"JST-9", "undated line", "-"},
      {"JST-9", "", "-"},
  };
  for (const Case& c : cases) {
    // A fresh TimeZone for each case, restored at the end of each pass.
    TimeZone zone(c.zone);
    EXPECT_EQ(Rfc5424Time(c.line), c.time) << "[" << c.zone << " " << c.line << "]";
  }
}

// The priority is facility times 8 plus 6, so 16 gives 134, 3 gives 30 and 23 gives 190.
TEST(SyslogMessageTest, FramesForEachTransport) {
  TimeZone zone("JST-9");
  const QueuedLine dated{"192.168.10.1", "2024/01/30 23:59:58 PPP \x83\x65"};
  const QueuedLine undated{"-", "boot"};
  const std::time_t now = 1706630398;  // 2024/01/31 00:59:58 JST
  struct Case {
    const char* address;
    int facility;
    const QueuedLine& line;
    std::string message;
  };
  // udp and relp take the RFC 5424 frame. tcp adds octet counting, where 27 is the length of the
  // rest. The unix socket gets the older form with a BSD time: the line's own time when it is
  // dated, otherwise now (Jan 31 00:59:58 in JST).
  const Case cases[] = {
      {"udp://h", 16, dated, "<134>1 2024-01-30T23:59:58+09:00 192.168.10.1 vemlo - - - 2024/01/30 23:59:58 PPP テ"},
      {"relp://h:1", 3, undated, "<30>1 - - vemlo - - - boot"},
      {"tcp://h", 16, undated, "27 <134>1 - - vemlo - - - boot"},
      {"unix:/dev/log", 16, dated, "<134>Jan 30 23:59:58 vemlo: 2024/01/30 23:59:58 PPP テ"},
      {"unix:/dev/log", 23, undated, "<190>Jan 31 00:59:58 vemlo: boot"},
  };
  for (const Case& c : cases) {
    SyslogAddress address;
    std::string reason;
    ASSERT_TRUE(ParseSyslogAddress(c.address, address, reason)) << c.address;
    EXPECT_EQ(MessageFor(address, c.facility, c.line, now), c.message) << "[" << c.address << "]";
  }
}

// The line is kMaxMessageText - 1 ASCII bytes followed by two CP932 characters of three UTF-8
// bytes each. Not even the first one fits the one byte left, so the text ends after the a's rather
// than with part of a character.
TEST(SyslogMessageTest, AnOverlongLineIsCutAtACharacter) {
  const std::string line = std::string(kMaxMessageText - 1, 'a') + "\x83\x65\x83\x65";
  const std::string message = Rfc5424Message(16, "-", line);
  // The text begins after the three nil fields that follow vemlo.
  const std::string text = message.substr(message.find("- - - ") + 6);
  EXPECT_EQ(text, std::string(kMaxMessageText - 1, 'a'));
}

TEST(SyslogMessageTest, HostOfTheLogAddress) {
  // The host as the fetch's request has it.
  const std::pair<const char*, const char*> cases[] = {
      {"http://192.168.10.1/system.log", "192.168.10.1"},
      {"aterm.me/system.log", "aterm.me"},
      {"https://user:pw@router.lan:8443/x?y", "router.lan"},
      {"http://[fe80::1]:8080/system.log", "fe80::1"},
  };
  // BuildLogRequest parses the address as the fetch would. SyslogHostName then gets its host,
  // already without userinfo, port and brackets.
  for (const auto& [address, host] : cases)
    EXPECT_EQ(SyslogHostName(BuildLogRequest({"", "", address}).host), host) << "[" << address << "]";
  // A host that is empty or holds a blank cannot stand in a syslog header, so it gives the nil
  // value.
  EXPECT_EQ(SyslogHostName(""), "-");
  EXPECT_EQ(SyslogHostName("a b"), "-");
}

// Each test gets its own temporary folder. Path lies two folders below it that do not exist yet,
// so the first queue made there creates them.
class ForwardQueueTest : public testing::Test {
 protected:
  std::string Path() { return dir_ / "state/vemlo/q.queue"; }
  // Makes count lines from host "h" with texts prefix0, prefix1 and so on. Each is stored as host,
  // tab, text and LF, so "h\tx0\n" takes five bytes.
  static std::vector<QueuedLine> Lines(const std::string& prefix, int count) {
    std::vector<QueuedLine> lines;
    for (int i = 0; i < count; ++i) lines.push_back({"h", prefix + std::to_string(i)});
    return lines;
  }
  TempDir dir_;
};

TEST_F(ForwardQueueTest, KeepsLinesInOrderAcrossOpeningsAndTakesThemOffFromTheFront) {
  {
    ForwardQueue queue(Path());
    EXPECT_EQ(queue.Count(), 0u);
    // Append returns how many old lines it dropped to stay within the bound, 0 while there is
    // room.
    EXPECT_EQ(queue.Append({{"h1", "a\tb"}, {"-", "second"}}), 0u);
    EXPECT_EQ(queue.Append({{"h2", "third"}}), 0u);
    EXPECT_EQ(queue.Count(), 3u);
  }
  struct stat st;
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  // The queue file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ForwardQueue queue(Path());
  EXPECT_EQ(queue.Count(), 3u);
  EXPECT_EQ(queue.Read(), (std::vector<QueuedLine>{{"h1", "a\tb"}, {"-", "second"}, {"h2", "third"}}));
  // RemoveFirst takes lines off the front, and taking off the last line removes the file itself.
  queue.RemoveFirst(2);
  EXPECT_EQ(queue.Read(), (std::vector<QueuedLine>{{"h2", "third"}}));
  EXPECT_EQ(queue.Count(), 1u);
  queue.RemoveFirst(1);
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_FALSE(test::Exists(Path()));
}

// The lock file goes with an empty queue, also while another opening waits
// for it: that one then holds the lock of the file at the path, which a
// third opening cannot take at the same time.
TEST_F(ForwardQueueTest, TheLockFileGoesWithTheLastHolderOfAnEmptyQueue) {
  // The queue's lock lives in a file beside it: the queue path plus ".lock".
  const std::string lock = Path() + ".lock";
  {
    ForwardQueue queue(Path());
    queue.Append(Lines("a", 2));
  }
  EXPECT_TRUE(test::Exists(lock)) << "removed while lines wait";
  // first keeps the emptied queue open and locked, so the constructor in the second thread blocks
  // until first is destroyed.
  auto first = std::make_unique<ForwardQueue>(Path());
  first->RemoveFirst(2);
  std::atomic<bool> opened{false};
  std::thread second([&] {
    ForwardQueue queue(Path());
    opened = true;
    // Held now: the file at the path is locked.
    const UniqueFd fd(::open(lock.c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_TRUE(fd) << "no lock file while the queue is open";
    EXPECT_NE(::flock(fd.Get(), LOCK_EX | LOCK_NB), 0) << "two holders of the queue's lock";
  });
  // Time to reach the wait; a slow start only weakens this one check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(opened) << "the second opening did not wait";
  // Destroying first releases the lock and, since the queue is empty, deletes the lock file. The
  // waiting opening then takes the lock on the file now at the path.
  first.reset();
  second.join();
  EXPECT_TRUE(opened);
  // Once the second opening closes too, nothing of the queue stays: no queue file, no lock file,
  // an empty folder.
  EXPECT_FALSE(test::Exists(lock));
  EXPECT_EQ(test::ListFiles(dir_ / "state/vemlo"), std::vector<std::string>());
}

TEST_F(ForwardQueueTest, ALineCutShortByACrashIsNoLine) {
  ForwardQueue(Path()).Append({{"h", "whole"}});
  // Appends a line without its LF, as a crash in the middle of a write would leave it. It must not
  // be counted, and the next Append must not join its text to the half line.
  WriteBytes(Path(), ReadBytes(Path()) + "h\thalf a li");
  ForwardQueue queue(Path());
  EXPECT_EQ(queue.Count(), 1u);
  queue.Append({{"h", "next"}});
  EXPECT_EQ(queue.Read(), (std::vector<QueuedLine>{{"h", "whole"}, {"h", "next"}}));
}

TEST_F(ForwardQueueTest, PastTheBoundTheOldestGo) {
  // A bound of 5 lines. Appending 3 to 4 drops a0 and a1 and returns 2. Appending 7 to the 5 held
  // drops all of those and c0 and c1, and returns 7.
  ForwardQueue queue(Path(), 5);
  EXPECT_EQ(queue.Append(Lines("a", 4)), 0u);
  EXPECT_EQ(queue.Append(Lines("b", 3)), 2u);
  EXPECT_EQ(queue.Count(), 5u);
  std::vector<QueuedLine> expected = Lines("a", 4);
  expected.erase(expected.begin(), expected.begin() + 2);
  for (const QueuedLine& l : Lines("b", 3)) expected.push_back(l);
  EXPECT_EQ(queue.Read(), expected);
  const std::vector<QueuedLine> seven = Lines("c", 7);
  EXPECT_EQ(queue.Append(seven), 7u);
  EXPECT_EQ(queue.Read(), std::vector<QueuedLine>(seven.begin() + 2, seven.end()));
}

// Retract undoes only the most recent Append. A second call does not reach back to the one before.
TEST_F(ForwardQueueTest, RetractTakesBackTheLastAppendOnly) {
  ForwardQueue queue(Path());
  queue.Append(Lines("a", 2));
  queue.Append(Lines("b", 2));
  queue.Retract();
  queue.Retract();  // a second time changes nothing
  EXPECT_EQ(queue.Count(), 2u);
  EXPECT_EQ(queue.Read(), Lines("a", 2));
}

TEST_F(ForwardQueueTest, AFolderThatCannotBeMadeIsAnError) {
  // A file named state stands where a folder must be made, so the constructor throws with the
  // system's reason.
  WriteBytes(dir_ / "state", "a file");
  const std::string error = ErrorOf([&] { ForwardQueue queue(Path()); });
  EXPECT_EQ(error, "syslog queue " + Path() + ": Not a directory");
}

// How far the lines were taken off survives closing and reopening, and later appends and removals
// go on from that point.
TEST_F(ForwardQueueTest, LinesTakenOffStayOffAcrossOpenings) {
  const std::vector<QueuedLine> five = Lines("a", 5);
  {
    ForwardQueue queue(Path());
    queue.Append(five);
    queue.RemoveFirst(2);
  }
  ForwardQueue queue(Path());
  EXPECT_EQ(queue.Count(), 3u);
  EXPECT_EQ(queue.Read(), std::vector<QueuedLine>(five.begin() + 2, five.end()));
  queue.Append(Lines("b", 1));
  queue.RemoveFirst(1);
  EXPECT_EQ(queue.Read(), (std::vector<QueuedLine>{five[3], five[4], {"h", "b0"}}));
}

TEST_F(ForwardQueueTest, AQueueWithoutAHeaderKeepsEveryLine) {
  // As the collector wrote it before it kept the start in the file.
  ForwardQueue(Path()).Append({});
  // Raw lines with no header, which must all count as waiting.
  WriteBytes(Path(), "h1\tone\n-\ttwo\nh2\tthree\n");
  ForwardQueue queue(Path());
  EXPECT_EQ(queue.Count(), 3u);
  queue.RemoveFirst(1);
  EXPECT_EQ(queue.Read(), (std::vector<QueuedLine>{{"-", "two"}, {"h2", "three"}}));
  // The first RemoveFirst writes the header that records the start.
  EXPECT_EQ(ReadBytes(Path()).rfind("vemlo-queue ", 0), 0u);
}

TEST_F(ForwardQueueTest, AStartThatIsNoLinesSendsEveryLineAgain) {
  {
    // Three lines are written and one is taken off, so the header records where the second line
    // starts.
    ForwardQueue queue(Path());
    queue.Append(Lines("a", 3));
    queue.RemoveFirst(1);
  }
  // The header is "vemlo-queue ", the start (0x33 now, the second line's)
  // and its complement. Torn by a crash (the two disagree), or a start
  // before the lines, past them or inside one.
  ASSERT_EQ(ReadBytes(Path()).substr(0, 46), "vemlo-queue 0000000000000033 ffffffffffffffcc\n");
  for (const std::string start :
       {"0000000000000033 ffffffffffffffcd", "00000000000000zz 0000000000000000", "0000000000000027 ffffffffffffffd8",
        "00000000000fffff fffffffffff00000", "0000000000000030 ffffffffffffffcf"}) {
    std::string bytes = ReadBytes(Path());
    // Offset 12 skips "vemlo-queue ", and 33 bytes cover the start, a blank and its complement.
    // The header is 46 bytes and each line five, so 0x33 = 51 = 46 + 5. In the cases, cd is no
    // complement of 0x33, zz is no hex, 0x27 = 39 lies in the header, 0x30 = 48 lies inside the
    // first line, and 0xfffff lies past the end.
    bytes.replace(12, 33, start);
    WriteBytes(Path(), bytes);
    ForwardQueue queue(Path());
    EXPECT_EQ(queue.Read(), Lines("a", 3)) << start;
  }
}

TEST_F(ForwardQueueTest, PastEitherBoundTheOldestGo) {
  // "h\tx0\n": five bytes a line.
  struct Case {
    const char* name;
    size_t lines;
    uint64_t bytes;
    size_t kept;
  };
  // With a 15-byte bound, three five-byte lines fit exactly; at 14 only two do, since no part of a
  // line may pass the bound. Append returns the lines dropped, 6 minus kept, and Bytes counts line
  // bytes only, without the header.
  const Case cases[] = {
      {"lines", 4, 1000, 4},
      {"bytes", 100, 15, 3},
      {"bytes, not a line more", 100, 14, 2},
      {"both", 3, 15, 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ForwardQueue queue(dir / "q.queue", c.lines, c.bytes);
    EXPECT_EQ(queue.Append(Lines("x", 6)), 6 - c.kept) << c.name;
    EXPECT_EQ(queue.Count(), c.kept) << c.name;
    EXPECT_EQ(queue.Bytes(), 5 * c.kept) << c.name;
    const std::vector<QueuedLine> six = Lines("x", 6);
    EXPECT_EQ(queue.Read(), std::vector<QueuedLine>(six.end() - c.kept, six.end())) << c.name;
  }
}

TEST_F(ForwardQueueTest, TheRoomOfLinesGoneIsGivenBackOnceTheyOutweighTheRest) {
  // 300 lines of a little over 8000 bytes each. CompactIfWorth rewrites the file only once the
  // lines taken off outweigh those still waiting.
  const std::vector<QueuedLine> lines = Lines(std::string(8000, 'c'), 300);  // 2.4 MB
  const auto size = [&] { return static_cast<uint64_t>(ReadBytes(Path()).size()); };
  {
    ForwardQueue queue(Path());
    queue.Append(lines);
    const uint64_t full = size();
    queue.RemoveFirst(100);
    queue.CompactIfWorth();  // 0.8 MB gone, 1.6 MB waiting: not yet
    EXPECT_EQ(size(), full);
    queue.RemoveFirst(100);
    // With 200 taken off and 100 waiting, the file shrinks to the 46-byte header plus the 100
    // lines left.
    queue.CompactIfWorth();
    EXPECT_EQ(size(), 46 + queue.Bytes());
  }
  ForwardQueue queue(Path());
  // The reopened queue holds exactly the last 100 lines, so the compacted file kept the right
  // start.
  EXPECT_EQ(queue.Count(), 100u);
  EXPECT_EQ(queue.Read(), std::vector<QueuedLine>(lines.begin() + 200, lines.end()));
}

// Delivered lines leave without a byte more of the disk; new lines are
// refused with the system's reason and leave the queue as it was.
TEST_F(ForwardQueueTest, OnAFullDiskDeliveredLinesStillLeave) {
  const std::string disk = test::SmallDisk();
  // SmallDisk returns an empty path where no small file system is mounted, and the test then
  // skips.
  if (disk.empty()) GTEST_SKIP() << "no small disk (tests/with-small-disk needs root)";
  const std::string path = disk + "/vemlo/q.queue";
  const std::vector<QueuedLine> lines = Lines(std::string(40, 'a'), 300);
  ForwardQueue queue(path);
  queue.Append(lines);
  {
    // Fills the small disk with 4 KB blocks until a write fails. The loop must end on ENOSPC and
    // not on some other error.
    UniqueFd filler(::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string block(4096, 'f');
    while (WriteAll(filler.Get(), block)) {
    }
    ASSERT_EQ(errno, ENOSPC);
  }
  // Taking lines off still works with no space left, and the refused Append below leaves the held
  // lines as they were.
  queue.RemoveFirst(100);
  EXPECT_EQ(queue.Count(), 200u);
  EXPECT_EQ(ErrorOf([&] { queue.Append(Lines(std::string(4000, 'n'), 2)); }),
            "syslog queue " + path + ": No space left on device");
  EXPECT_EQ(queue.Read(), std::vector<QueuedLine>(lines.begin() + 100, lines.end()));
  // A second queue can still be opened on the full disk, and it counts no lines.
  EXPECT_EQ(ForwardQueue(path + "2").Count(), 0u);
  // Emptying the queue removes its file. The lines after this clear the filler, the lock files and
  // the folder from the small disk.
  queue.RemoveFirst(200);
  EXPECT_EQ(queue.Count(), 0u);
  EXPECT_FALSE(test::Exists(path));
  std::remove((disk + "/filler").c_str());
  ::unlink((path + ".lock").c_str());
  ::unlink((path + "2.lock").c_str());
  ::rmdir((disk + "/vemlo").c_str());
}

// The peak of the resident memory, since it was last reset.
size_t PeakMemory() {
  // VmHWM is given in kB, so the number after the colon is scaled to bytes. The result is 0 when
  // the line is absent.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

TEST_F(ForwardQueueTest, ReadsAPieceAtATime) {
  // AddressSanitizer keeps freed memory in quarantine: the peak says nothing.
  if (std::getenv("ASAN_OPTIONS")) GTEST_SKIP() << "under AddressSanitizer";
  // 6000 lines of 8000 bytes, about 48 MB on disk.
  const std::vector<QueuedLine> lines = Lines(std::string(8000, 'm'), 6000);  // 48 MB
  ForwardQueue queue(Path());
  queue.Append(lines);
  // Writing 5 to clear_refs resets the process's peak resident size, so the peak measured next
  // covers only the reading.
  std::ofstream("/proc/self/clear_refs") << "5";
  const size_t before = PeakMemory();
  ForwardQueue::Reader reader(queue);
  size_t count = 0;
  for (QueuedLine line; reader.Next(line); ++count) ASSERT_EQ(line, lines[count]);
  EXPECT_EQ(count, 6000u);
  // The Reader yields the lines one at a time and in order. The peak may grow by under 16 MB while
  // 48 MB pass through, so the whole file is never held at once.
  EXPECT_LT(PeakMemory() - before, 16u << 20) << "before " << before;
}

// CutForMessage returns the longest prefix of the CP932 line whose UTF-8 form fits in
// kMaxMessageText without splitting a character. Its length is counted in CP932 bytes.
TEST(SyslogMessageTest, TheQueueHoldsTheLineAsFarAsItsMessageGoes) {
  const std::string kanji = "\x83\x65";  // テ: two bytes, three in UTF-8
  const struct {
    const char* name;
    std::string line;
    size_t kept;  // npos: all of it
  } cases[] = {
      {"short", "2024/01/30 23:59:58 PPP up", std::string::npos},
      {"one character more than the limit", std::string(kMaxMessageText + 1, 'a'), kMaxMessageText},
      {"20 MB", std::string(20 << 20, 'a'), kMaxMessageText},
      {"just the limit", std::string(kMaxMessageText, 'a'), std::string::npos},
      {"kanji past the limit",
       [&] {
         std::string l;
         for (int i = 0; i < 3000; ++i) l += kanji;
         return l;
       }(),
       2 * (kMaxMessageText / 3)},
      {"a kanji across the limit", std::string(kMaxMessageText - 1, 'a') + kanji + "b", kMaxMessageText - 1},
      // A lead byte without its second byte: U+FFFD, three bytes.
      {"a lone lead byte before the limit", std::string(kMaxMessageText - 5, 'a') + "\x83 " + std::string(9, 'c'),
       kMaxMessageText - 5 + 2 + 1},
      {"half-width kana, three bytes each", std::string(5000, '\xB1'), kMaxMessageText / 3},
  };
  for (const auto& c : cases) {
    // For example, two-byte kanji grow to three bytes each, so kMaxMessageText/3 of them fit,
    // which is 2*(kMaxMessageText/3) CP932 bytes. A lone lead byte grows to three bytes, so the
    // limit minus 5 a's, the lead byte, the blank and one c fill the limit exactly.
    const std::string_view cut = CutForMessage(c.line);
    EXPECT_EQ(cut.size(), c.kept == std::string::npos ? c.line.size() : c.kept) << c.name;
    EXPECT_EQ(cut, std::string_view(c.line).substr(0, cut.size())) << c.name;
    // Nothing that would be sent is lost.
    EXPECT_EQ(Rfc5424Message(16, "-", cut), Rfc5424Message(16, "-", c.line)) << c.name;
  }
}

// FormerQueuesOf lists the queue files of the same settings file under other addresses. Lock
// files, .new files, another settings file's queue, and an address whose queue file is gone are
// all left out.
TEST(QueuePlaceTest, FormerQueuesAreTheOtherAddressesOfTheSameSettingsFile) {
  TempDir dir;
  const std::string mine = QueueFileFor(dir.Path(), "/c/a.ini.lock", "tcp://nas:514");
  const std::string former = QueueFileFor(dir.Path(), "/c/a.ini.lock", "udp://typo");
  const std::string another = QueueFileFor(dir.Path(), "/c/a.ini.lock", "relp://nas:2514");
  const std::string othersettings = QueueFileFor(dir.Path(), "/c/b.ini.lock", "udp://typo");
  for (const std::string& file : {mine, former, another, othersettings, another + ".lock", former + ".new"}) {
    ForwardQueue(file).Append({{"h", "x"}});  // makes the folder
    WriteBytes(file, "x\n");
  }
  ::unlink(another.c_str());  // only its lock file stays
  EXPECT_EQ(FormerQueuesOf(mine), std::vector<std::string>{former});
  // A queue name that QueueFileFor did not make has no former queues.
  EXPECT_EQ(FormerQueuesOf(dir / "vemlo/short.queue"), std::vector<std::string>{});
}

// CycleStatus starts with the hour and minute of when in the local zone. Then comes either the
// line count of the tally with the last file's name, or the failure, and after that the backlog
// when it is above zero.
TEST(CycleStatusTest, SaysWhatTheCycleDid) {
  TimeZone zone("UTC0");
  const std::time_t when = 1765542600;  // 2025-12-12 12:30 UTC
  const std::vector<std::string_view> five(5, "2025/12/12 x"), one(1, "2025/12/11 y");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, const std::vector<std::string_view>*>> saves;
    bool lastNotSaved;
    std::string failure;
    size_t backlog;
    std::string status;
  };
  const Case cases[] = {
      {"nothing new", {}, false, "", 0, "12:30: no new lines"},
      {"one line", {{"/a/2025/20251211.log", &one}}, false, "", 0, "12:30: 1 new line, 20251211.log"},
      {"two days",
       {{"/a/2025/20251211.log", &one}, {"/a/2025/20251212.log", &five}},
       false,
       "",
       0,
       "12:30: 6 new lines, 20251212.log"},
      {"backlog",
       {{"/a/2025/20251212.log", &five}},
       false,
       "",
       20,
       "12:30: 5 new lines, 20251212.log; syslog backlog 20 lines"},
      {"failed", {}, false, "HTTP 401 Unauthorized", 0, "12:30: failed: HTTP 401 Unauthorized"},
      {"failed save",
       {{"/a/2025/20251211.log", &one}, {"/a/2025/20251212.log", &five}},
       true,
       "x\ny",
       3,
       "12:30: failed: x y; syslog backlog 3 lines"},
  };
  for (const Case& c : cases) {
    CycleTally tally;
    for (const auto& [file, lines] : c.saves) tally.LinesAdding(file, "", *lines);
    // LinesNotSaved takes back the last LinesAdding, leaving the one line of the first day. A line
    // break in the failure is shown as a blank.
    if (c.lastNotSaved) {
      tally.LinesNotSaved();
      EXPECT_EQ(tally.Lines(), 1u) << "[" << c.name << "]";
    }
    EXPECT_EQ(CycleStatus(when, tally, c.failure, c.backlog), c.status) << "[" << c.name << "]";
  }
}

}  // namespace
}  // namespace vemlo
