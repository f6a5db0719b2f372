/*
 * Turns fetch settings into an HTTP request for the router's log page and fetches it:
 * BuildLogRequest normalises and splits the address into host, port and target, and the fetch
 * functions send the GET, decode the body and split it into lines.
 */
#include "collect/fetch.h"

#include "collect/address.h"
#include "collect/body.h"
#include "collect/lines.h"
#include "util/error.h"
#include "util/texts.h"

namespace vemlo {

HttpRequest BuildLogRequest(const FetchSettings& settings) {
  if (settings.address.empty()) Fail(texts::kNoUrl);
  AddressParts parts;
  // A nonzero code from CrackAddress means the address could not be split; the code goes into the
  // error message.
  if (const int code = CrackAddress(NormaliseAddress(settings.address), parts); code != 0)
    Fail(Format(texts::kInvalidUrl, code));
  HttpRequest request;
  request.host = parts.host;
  request.port = parts.port;
  request.target = RequestTarget(parts);
  // An empty user name sends no credentials at all, even with a password set.
  request.withCredentials = !settings.user.empty();
  if (request.withCredentials) {
    request.user = settings.user;
    request.password = settings.password;
  }
  return request;
}

PageLines FetchPage(const HttpRequest& request) { return PageLines(DecodeBody(HttpGet(request))); }

ResponseLines FetchLog(const HttpRequest& request) {
  const PageLines page = FetchPage(request);
  // The page is local to this call, so its lines are turned into response lines before it goes out
  // of scope.
  return ResponseLines(page.Lines().begin(), page.Lines().end());
}

ResponseLines FetchLog(const FetchSettings& settings) { return FetchLog(BuildLogRequest(settings)); }

}  // namespace vemlo
