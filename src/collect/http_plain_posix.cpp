// The plain HTTP/1.0 client: one connection per request, closed by the
// router after its answer.
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "collect/body.h"
#include "collect/http_auth.h"
#include "collect/http_clients_posix.h"
#include "collect/http_plain.h"
#include "util/error.h"
#include "util/hex_digit.h"
#include "util/posix_io.h"
#include "util/sockets_posix.h"
#include "util/texts.h"

namespace vemlo {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's limits as the collector sets them: a minute to connect, a minute
// without a byte.
constexpr std::chrono::seconds kConnectLimit{60};
constexpr std::chrono::seconds kSilenceLimit{60};
// Receive grows its buffer by this much before each recv, then shrinks it to what arrived.
constexpr size_t kReadPiece = 64u << 10;

// Before the answer's head: the request failed; after it: the reading did.
[[noreturn]] void FailExchange(bool answered, const std::string& detail) {
  Fail(Format(answered ? texts::kCannotRead : texts::kCannotSend, detail.c_str()));
}

UniqueFd Connect(const HttpRequest& r) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(r.port);
  const int lookup = ::getaddrinfo(r.host.c_str(), port.c_str(), &hints, &found);
  // Owned before the result is checked, so the list is freed on every way out.
  UniqueAddrInfo list(found);
  if (lookup != 0) FailExchange(false, Format(texts::kHttpCannotResolve, r.host.c_str()));
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + kConnectLimit;
  // All addresses share one minute; this value stands only when the list holds no address.
  int error = ECONNREFUSED;
  for (const addrinfo* a = list.Get(); a; a = a->ai_next) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      error = ETIMEDOUT;
      break;
    }
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      error = errno;
      continue;
    }
    // A failure keeps its errno value and the next address is tried, so the last address's error
    // picks the message.
    error = ConnectWithin(fd.Get(), a->ai_addr, a->ai_addrlen, left);
    if (error == 0) return fd;
  }
  const long spent =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  if (error == ETIMEDOUT) FailExchange(false, Format(texts::kHttpConnectTimedOut, spent));
  FailExchange(false, Format(texts::kHttpCannotConnect, r.host.c_str(), r.port, spent));
}

// Appends what arrives next to `bytes`; false at the connection's end.
bool Receive(int fd, std::string& bytes, bool answered) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  // Each wait gets a full minute anew, so silence counts from the last byte; EINTR restarts the
  // wait.
  do ready = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kSilenceLimit).count()));
  while (ready < 0 && errno == EINTR);
  if (ready == 0) FailExchange(answered, Format(texts::kHttpSilent, static_cast<int>(kSilenceLimit.count())));
  if (ready < 0) FailExchange(answered, Format(texts::kHttpRecvFailure, std::strerror(errno)));
  const size_t had = bytes.size();
  bytes.resize(had + kReadPiece);
  ssize_t n;
  do n = ::recv(fd, &bytes[had], kReadPiece, 0);
  while (n < 0 && errno == EINTR);
  // Saved before the resize, which may allocate.
  const int error = errno;
  // Back to the bytes actually received, on end or failure too, so no padding stays.
  bytes.resize(had + static_cast<size_t>(n > 0 ? n : 0));
  if (n < 0) FailExchange(answered, Format(texts::kHttpRecvFailure, std::strerror(error)));
  return n > 0;
}

struct Answer {
  ResponseHead head;
  std::string body;
  unsigned long long announced = 0;
  bool cutShort = false;
  bool tooLarge = false;
};

// One request on a connection of its own; nothing when the answer is one
// that libcurl reads in ways of its own.
std::optional<Answer> Exchange(const HttpRequest& r, const std::string& authorization) {
  const UniqueFd fd = Connect(r);
  if (const int error = SendAll(fd.Get(), PlainRequestText(r, authorization)); error != 0)
    FailExchange(false, Format(texts::kHttpSendFailure, std::strerror(error)));

  std::string bytes;
  size_t headLength = 0;
  while ((headLength = HeadLength(bytes)) == 0) {
    // Tested before each read, so a head may pass the limit by up to one piece before it fails.
    if (bytes.size() > kMaxHeadBytes)
      FailExchange(false, Format(texts::kHttpHeadTooLarge, static_cast<int>(kMaxHeadBytes >> 10)));
    // A nullopt makes PlainHttpGet, and then HttpGet, hand the whole fetch to libcurl.
    if (!Receive(fd.Get(), bytes, false)) {
      if (bytes.empty()) FailExchange(false, texts::kHttpEmptyReply);
      return std::nullopt;  // a head cut short, or an answer without one
    }
  }
  Answer answer;
  if (!ParseResponseHead(std::string_view(bytes).substr(0, headLength), answer.head)) return std::nullopt;
  // Informational answers and redirects libcurl would follow go to libcurl, which fetches again
  // from the start.
  if (answer.head.status < 200) return std::nullopt;
  if (answer.head.status >= 300 && answer.head.status < 400 && answer.head.Has("Location")) return std::nullopt;
  const BodyLength kind = BodyLengthOf(answer.head, answer.announced);
  if (kind == BodyLength::kUnsupported) return std::nullopt;
  if (kind == BodyLength::kNone) return answer;

  // The head buffer is freed, since a body may run to many MiB.
  answer.body = bytes.substr(headLength);
  bytes.clear();
  bytes.shrink_to_fit();
  if (kind == BodyLength::kKnown && answer.announced > kMaxBodyBytes) {
    answer.tooLarge = true;
    return answer;
  }
  // For a body up to the close, reading stops once one byte past the cap arrives, enough to call
  // it too large.
  const auto wanted = kind == BodyLength::kKnown ? static_cast<size_t>(answer.announced) : kMaxBodyBytes + 1;
  // Receive resizes a whole piece past the current size, so the extra piece spares a reallocation
  // on the last read.
  if (kind == BodyLength::kKnown) answer.body.reserve(wanted + kReadPiece);
  while (answer.body.size() < wanted) {
    if (!Receive(fd.Get(), answer.body, true)) {
      // For a body up to the close, the connection's end is its normal end.
      answer.cutShort = kind == BodyLength::kKnown;
      break;
    }
  }
  if (answer.body.size() > kMaxBodyBytes) answer.tooLarge = true;
  // One recv can bring more than announced: with 1000 announced and 1200 received, the body is cut
  // back to 1000.
  if (kind == BodyLength::kKnown && answer.body.size() > wanted) answer.body.resize(wanted);
  return answer;
}

std::string NewClientNonce() {
  char random[16] = {};
  // A short or failed getrandom falls back to the steady clock's count in the first bytes.
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const auto now = Clock::now().time_since_epoch().count();
    std::memcpy(random, &now, sizeof now);
  }
  return LowerHex(std::string_view(random, sizeof random));
}

// The answer to a challenge as libcurl would pick it; nothing when libcurl
// must answer it, "" when no method offered is one the client has.
std::optional<std::string> AuthorizationFor(const ResponseHead& head, const HttpRequest& r) {
  const AuthChoice choice = ChooseAuthFromHeaders(head.Values("WWW-Authenticate"));
  switch (choice.plan) {
    case AuthPlan::kBasic:
      return BasicAuthorization(r.user, r.password);
    case AuthPlan::kDigest:
      return DigestAuthorization(choice.challenge, r.user, r.password, r.target, NewClientNonce());
    case AuthPlan::kHandOver:
      return std::nullopt;
    case AuthPlan::kNone:
      break;
  }
  return std::string();
}

}  // namespace

std::optional<std::string> PlainHttpGet(const HttpRequest& r) {
  // The first try carries no Authorization, so credentials go out only in answer to a 401.
  std::optional<Answer> answer = Exchange(r, "");
  if (!answer) return std::nullopt;
  if (answer->head.status == 401 && r.withCredentials) {
    const std::optional<std::string> authorization = AuthorizationFor(answer->head, r);
    if (!authorization) return std::nullopt;
    // With no method the client has, the 401 stands and fails below as a status; otherwise the
    // second try is a new connection.
    if (!authorization->empty()) {
      answer = Exchange(r, *authorization);
      if (!answer) return std::nullopt;
    }
  }
  // Size and cut checks come before the status, so an error page too large fails as too large.
  if (answer->tooLarge) Fail(Format(texts::kBodyTooLarge, static_cast<int>(kMaxBodyBytes >> 20)));
  if (answer->cutShort)
    Fail(Format(texts::kBodyCutShort, static_cast<unsigned long>(answer->body.size()),
                static_cast<unsigned long>(answer->announced)));
  if (answer->head.status >= 400) Fail(Format(texts::kHttpStatus, answer->head.status, answer->head.reason.c_str()));
  return std::move(answer->body);
}

}  // namespace vemlo
