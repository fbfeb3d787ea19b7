// Absolute-address handling shared by raw_fetch and the redirect loop of the cookie fetcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::net {

// The normalised form of an absolute address with a host ("HTTP://Example.com" ->
// "http://example.com/"); none when it cannot be parsed or has no host.
std::optional<std::string> normalize_url(std::string_view url);

// `reference` (absolute, or relative as a "location" header may be) resolved against `base`;
// none when either cannot be parsed.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

// "scheme://host[:port]" of an http or https address, host in lower case and the scheme's default
// port left out; none for any other scheme, an address without a host or one that cannot be
// parsed, so that a comparison of origins fails closed.
std::optional<std::string> web_origin(std::string_view url);

}  // namespace brivel::net
