#pragma once
// Shared helpers of the test programs: real temporary folders, files as
// bytes, and the router simulator the test run started.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vemlo::test {

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder's path in the system's spelling, without a final separator.
  const std::string& Path() const { return path_; }
  // Path() + separator + relative ("/" in relative becomes the separator).
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

std::string NativePath(std::string posixStyle);
// The message of the vemlo::Error the action throws, or kNoError.
inline constexpr char kNoError[] = "(no error)";
std::string ErrorOf(const std::function<void()>& action);
// A file system failure's message as the system's file layer gives it: on
// Linux followed by the reason of errno error, on Windows as it stands.
std::string WithSystemReason(const std::string& message, int error);
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Every file below folder, as paths relative to it with "/" separators, sorted.
std::vector<std::string> ListFiles(const std::string& folder);
// A stored value for a failure message: "(absent)", or the bytes in quotes
// with every byte outside printable ASCII, and the backslash, as \xNN.
std::string Show(const std::optional<std::string>& value);

// The folder on a 64 KiB disk that tests/with-small-disk mounted, in the
// system's spelling; empty when there is none.
std::string SmallDisk();

// The router simulator of this test run (tests/with-sim).
struct Simulator {
  static bool Available();
  static int Port();
  static int TlsPort();
  static int TlsExpiredPort();
  // Serves body under /<name>, and behind option segments.
  static void SetBody(const std::string& name, const std::string& body);
  // "http://127.0.0.1:PORT" + path.
  static std::string Url(const std::string& path);
  // The requests it has recorded since the last ClearRequests.
  struct Request {
    std::string line, version, userAgent, authScheme, user, password, transport, status;
  };
  static std::vector<Request> Requests();
  static void ClearRequests();
  // What the TLS port serves from its next connection on: "router" (the
  // router's own self-signed certificate), "expired", "not-yet-valid" (like
  // certificates out of their dates) or "plain" (an HTTP answer to the
  // client's hello). Forgets the connections recorded so far.
  static void ServeOnTlsPort(const std::string& mode);
  // The mode of each connection the TLS port accepted since ServeOnTlsPort.
  static std::vector<std::string> TlsPortConnections();
};

}  // namespace vemlo::test

namespace vemlo {
// The helpers nearly every test file uses, by their plain names.
using test::ErrorOf;
using test::Exists;
using test::ListFiles;
using test::ReadBytes;
using test::Show;
using test::TempDir;
using test::WriteBytes;
}  // namespace vemlo
