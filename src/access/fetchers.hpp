// The two fetchers the Pronote client is given. The native fetcher is a thin adapter over
// raw_fetch; the cookie fetcher keeps a cookie jar and follows redirects itself, so that every
// cookie set along a redirect chain (ENT hops included) stays with the session.
#pragma once

#include "access/cookie_jar.hpp"
#include "net/fetcher.hpp"

namespace brivel::access {

// Direct call of raw_fetch: the mobile user agent first unless the request names its own
// User-Agent (any case), the body only for POST, no redirects followed for redirect "manual".
net::Fetcher createNativeFetcher();

// A fresh jar (pre-filled with `initial`, normally empty) over `inner`, by default a native
// fetcher. Fails with "Too many redirects" when the 11th answer still redirects.
net::Fetcher createCookieFetcher(const CookiePairs& initial = {},
                                 net::Fetcher inner = createNativeFetcher());

}  // namespace brivel::access
