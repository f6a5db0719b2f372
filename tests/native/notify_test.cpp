// The service manager's notifications: one datagram to the socket
// NOTIFY_SOCKET names, a path or an abstract name, and nothing at all for
// anything else.
#include "linux/notify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace vemlo {
namespace {

// A datagram socket standing in for the service manager, bound to a name
// spelt as NOTIFY_SOCKET spells it ('@' for the abstract namespace).
class Manager {
 public:
  explicit Manager(const std::string& name) : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(name.size(), sizeof address.sun_path) << name;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@') address.sun_path[0] = '\0';
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), size), 0)
        << name << ": " << std::strerror(errno);
  }
  ~Manager() { ::close(fd_); }

  // The next datagram, or "(nothing)" when none came within the limit.
  std::string Next() const {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 30000) != 1) return "(nothing)";
    char bytes[512];
    const ssize_t size = ::recv(fd_, bytes, sizeof bytes, 0);
    return size < 0 ? std::string("(error)") : std::string(bytes, static_cast<size_t>(size));
  }

 private:
  int fd_;
};

// NOTIFY_SOCKET as the test sets it, unset again (the collector never
// unsets it: later notifications need it).
class NotifyTest : public testing::Test {
 protected:
  ~NotifyTest() override { ::unsetenv("NOTIFY_SOCKET"); }
  static void Set(const std::string& name) { ::setenv("NOTIFY_SOCKET", name.c_str(), 1); }
};

TEST_F(NotifyTest, OneDatagramToAPathOrAnAbstractName) {
  TempDir dir;
  const std::string names[] = {dir / "notify", "@vemlo-notify-test-" + std::to_string(::getpid())};
  for (const std::string& name : names) {
    const Manager manager(name);
    Set(name);
    NotifyServiceManager("READY=1");
    NotifyServiceManager("STATUS=12:30: 5 new lines, 20261212.log");
    EXPECT_EQ(manager.Next(), "READY=1") << name;
    EXPECT_EQ(manager.Next(), "STATUS=12:30: 5 new lines, 20261212.log") << name;
    const char* kept = std::getenv("NOTIFY_SOCKET");
    EXPECT_EQ(std::string(kept ? kept : "(unset)"), name);
  }
}

// Names sd_notify would refuse send nothing: the manager, reachable by its
// absolute path, gets only what was sent there after them.
TEST_F(NotifyTest, NothingForANameThatIsNoAbsolutePathOrAbstractName) {
  TempDir dir;
  const Manager manager(dir / "notify");
  char* const before = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  const std::string cases[] = {
      "notify",                                 // relative to the folder where it is
      "./notify",                               // the same
      "",                                       // empty
      "@",                                      // an abstract name of nothing
      "/" + std::string(200, 'n') + "/notify",  // beyond sun_path
  };
  for (const std::string& name : cases) {
    Set(name);
    NotifyServiceManager("WRONG=" + name);
  }
  ::unsetenv("NOTIFY_SOCKET");
  NotifyServiceManager("WRONG=unset");
  Set(dir / "notify");
  NotifyServiceManager("READY=1");
  EXPECT_EQ(manager.Next(), "READY=1");
  EXPECT_EQ(::chdir(before), 0);
  std::free(before);
}

}  // namespace
}  // namespace vemlo
