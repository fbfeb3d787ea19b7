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

}  // namespace brivel::net
