// The forwarder as the Windows program drives it: cycles queue their lines
// on one thread while deliveries run on another, against a real TCP
// receiver that reads slowly, so that appends land in the middle of
// deliveries. Every line must arrive once, in order.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "forward/forwarder.h"
#include "support/test_support.h"
#include "util/io_posix.h"

namespace vemlo {
namespace {

// Takes connections one after another and keeps the text of every
// octet-counted RFC 5424 message, reading a few bytes at a time.
class SlowReceiver {
 public:
  // The zeroed address has port 0, so the kernel picks a free loopback port, which getsockname
  // then reads back.
  SlowReceiver() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(listener_.Get(), 8), 0);
    ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listener down makes the blocked accept fail, so Serve returns and the join can
  // finish.
  ~SlowReceiver() {
    ::shutdown(listener_.Get(), SHUT_RDWR);
    thread_.join();
  }
  int Port() const { return port_; }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return texts_;
  }

 private:
  // Serves one connection at a time, 64 bytes per read with a pause after each, so the sender's
  // writes back up and deliveries last long enough for appends to land inside them.
  void Serve() {
    for (;;) {
      UniqueFd conn(::accept(listener_.Get(), nullptr, nullptr));
      // accept fails once the destructor shuts the listener down, which ends the thread.
      if (!conn) return;
      std::string buffer;
      char bytes[64];
      for (ssize_t n; (n = ::read(conn.Get(), bytes, sizeof bytes)) > 0;) {
        buffer.append(bytes, static_cast<size_t>(n));
        Frames(buffer);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  }
  // Takes each complete "LENGTH SP MESSAGE" frame off the front of the buffer. For "5 hello3 ab"
  // it keeps "hello" and leaves "3 ab" until one more byte comes. Only the text after the marker
  // that ends the header is stored.
  void Frames(std::string& buffer) {
    for (;;) {
      const size_t space = buffer.find(' ');
      if (space == std::string::npos) return;
      const size_t length = std::stoul(buffer.substr(0, space));
      // An incomplete frame stays in the buffer until later reads complete it.
      if (buffer.size() < space + 1 + length) return;
      const std::string message = buffer.substr(space + 1, length);
      buffer.erase(0, space + 1 + length);
      const std::string marker = " vemlo - - - ";
      std::lock_guard<std::mutex> hold(mutex_);
      texts_.push_back(message.substr(message.find(marker) + marker.size()));
    }
  }

  UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
  // Guards texts_, which Serve writes on its own thread while the test reads it through Texts.
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST(ForwarderThreadTest, LinesQueuedDuringDeliveriesArriveOnceInOrder) {
  SlowReceiver receiver;
  test::TempDir dir;
  ForwardTarget target;
  std::string reason;
  ASSERT_TRUE(ParseSyslogAddress("tcp://127.0.0.1:" + std::to_string(receiver.Port()), target.address, reason));
  target.queueFile = dir / "vemlo.user.queue";
  std::mutex reportsMutex;
  std::vector<std::string> reports;
  // Every report the forwarder makes is collected under its own mutex, and the test expects none.
  Forwarder forwarder(target, std::chrono::hours(1), [&](const std::string& message, LogLevel) {
    std::lock_guard<std::mutex> hold(reportsMutex);
    reports.push_back(message);
  });

  // The delivery thread, woken after each cycle as the Windows program does.
  std::mutex mutex;
  std::condition_variable wake;
  bool due = false, stopping = false;
  // The due flag merges wakes: notifications sent during one Deliver lead to just one more run. A
  // stop request ends the thread only once no delivery is pending.
  std::thread deliveries([&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(mutex);
        wake.wait(hold, [&] { return due || stopping; });
        if (stopping && !due) return;
        due = false;
      }
      forwarder.Deliver();
    }
  });

  std::vector<std::string> expected;
  // 40 cycles of 25 lines, so 1000 lines in all, each naming its cycle and index so that any loss,
  // repeat or reordering shows.
  for (int cycle = 0; cycle < 40; ++cycle) {
    std::vector<std::string> lines;
    for (int i = 0; i < 25; ++i) lines.push_back("cycle " + std::to_string(cycle) + " line " + std::to_string(i));
    // The views point into lines, which lives until the end of this cycle, beyond the LinesAdding
    // call that takes them.
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    forwarder.SetRouterHost("192.168.10.1");
    forwarder.LinesAdding("day", "key", views);
    expected.insert(expected.end(), lines.begin(), lines.end());
    {
      std::lock_guard<std::mutex> hold(mutex);
      due = true;
    }
    wake.notify_one();
  }
  // What is left goes with the last deliveries.
  for (int i = 0; i < 200 && forwarder.Backlog() > 0; ++i) {
    {
      std::lock_guard<std::mutex> hold(mutex);
      due = true;
    }
    wake.notify_one();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    stopping = true;
  }
  wake.notify_one();
  deliveries.join();

  EXPECT_EQ(forwarder.Backlog(), 0u);
  // The receiver reads slowly, so it gets up to 100 times 50 ms to take in every expected line
  // before the comparison.
  for (int i = 0; i < 100 && receiver.Texts().size() < expected.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(receiver.Texts(), expected);
  EXPECT_EQ(reports, std::vector<std::string>()) << "a delivery failed";
  // Once the backlog is empty, the queue file must have been removed, not left empty.
  EXPECT_FALSE(test::Exists(target.queueFile)) << "the queue kept a file after the last line left";
}

}  // namespace
}  // namespace vemlo
