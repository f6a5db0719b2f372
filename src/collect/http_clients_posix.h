#pragma once
// The two clients behind HttpGet on Linux: the plain one for http:// pages,
// and libcurl, loaded only for what the plain one hands over (TLS, proxies,
// redirects, Negotiate and NTLM, answers out of the ordinary).
#include <optional>
#include <string>

#include "collect/http.h"

namespace vemlo {

// The page, or nothing when libcurl must take the whole fetch over (before
// or after requests of its own: a GET has no effect on the router to undo).
// Throws Error like HttpGet.
std::optional<std::string> PlainHttpGet(const HttpRequest& request);

// The fetch through libcurl (loaded on first use).
std::string CurlHttpGet(const HttpRequest& request);

}  // namespace vemlo
