// Protocol and path words keep their ASCII rules under any locale the
// collector may be started in. Turkish in ISO-8859-9 is the hard one:
// toupper('i') is 0xDD and tolower('I') 0xFD, and isalnum takes its letters
// above 0x7F. The locale is built for the test with localedef (Debian's
// locales package), so it needs no locale installed on the system.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>

#include "forward/address.h"
#include "forward/queue_place.h"
#include "support/test_support.h"
#include "util/texts.h"

namespace vemlo {
namespace {

constexpr char kTurkish[] = "tr_TR.ISO-8859-9";

class TurkishLocaleTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string command = "localedef -i tr_TR -f ISO-8859-9 '" + (dir_ / kTurkish) + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "localedef could not build " << kTurkish << " (the locales package of scripts/install-deps)";
    ::setenv("LOCPATH", dir_.Path().c_str(), 1);
  }
  void TearDown() override {
    std::setlocale(LC_CTYPE, "C");
    ::unsetenv("LOCPATH");
  }

  // The locale in which the next check runs.
  static void Use(const char* locale) { ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale; }

  TempDir dir_;
};

std::string Address(const std::string& text) {
  SyslogAddress address;
  std::string reason;
  if (!ParseSyslogAddress(text, address, reason)) return "refused: " + reason;
  return "host " + address.host + " port " + address.port + " path " + address.path;
}

std::string Facility(const std::string& name) {
  int code = -1;
  return ParseFacility(name, code) ? std::to_string(code) : "refused";
}

// The queue file's name, up to its two hashes (of the settings file, and of
// it with the address).
std::string QueueName(const std::string& address) {
  const std::string file = QueueFileFor("/st", "/c/a.ini.lock", address);
  return file.substr(0, file.rfind('-', file.rfind('-') - 1));
}

struct Check {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

TEST_F(TurkishLocaleTest, ProtocolWordsFollowNoLocale) {
  const Check checks[] = {
      {"scheme with a capital I", [] { return Address("UNIX:/dev/log"); }, "host  port  path /dev/log"},
      {"scheme in capitals", [] { return Address("TCP://nas"); }, "host nas port 514 path "},
      {"a Latin-5 letter is no host name byte", [] { return Address("udp://h\xF6st"); },
       std::string("refused: ") + texts::kSyslogBadHost},
      {"facility with a capital I", [] { return Facility("MAIL"); }, "2"},
      {"facility with capitals", [] { return Facility("AUTHPRIV"); }, "10"},
      {"facility with a dotless i is none", [] { return Facility("ma\xFDl"); }, "refused"},
      {"queue file name keeps to ASCII", [] { return QueueName("udp://h\xF6st:514"); }, "/st/vemlo/udp_h_st_514"},
  };
  Use(kTurkish);
  ASSERT_NE(std::toupper('i'), 'I') << "the locale has no Turkish case rules";
  ASSERT_TRUE(std::isalnum(0xF6)) << "the locale has no Latin-5 letters";
  for (const char* locale : {"C", kTurkish}) {
    Use(locale);
    for (const Check& c : checks) EXPECT_EQ(c.run(), c.expected) << "[" << c.name << "] under " << locale;
  }
}

}  // namespace
}  // namespace vemlo
