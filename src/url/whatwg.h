#pragma once
// URLs as the URL Standard parses them (the parser browsers use, not RFC 3986). Plain C++: the parser
// runs on JavaScriptCore behind this header, so nothing that includes it sees an engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wsp::url {

// A URL record with its parts serialized as the Standard serializes them. The scheme is lower case;
// a special scheme's host is lower case (and IDNA-mapped), any other scheme's host keeps its case.
struct Url {
  std::string href;  // the whole URL serialized
  std::string scheme;  // without the ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // none when the URL has no host ("wisplet:x")
  std::optional<std::uint16_t> port;  // none for no port or the scheme's default port
  std::string path;  // "/a/b", or the opaque path of a URL such as "wisplet:x"
  std::optional<std::string> query;  // without the "?"; none when there was no "?"
  std::optional<std::string> fragment;  // without the "#"
  bool operator==(const Url&) const = default;
};

// `input` (UTF-8 text) parsed as an absolute URL, without a base; none when it is not a valid URL or
// not UTF-8. Safe from any thread; calls are taken one at a time. The first call in a process loads the
// parser (about 0.2 s), later ones take some 50 µs.
std::optional<Url> parse(std::string_view input);

}  // namespace wsp::url
