#include "url/whatwg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace wsp::test {
namespace {

using url::parse;

TEST(WhatwgUrl, PartsOfLinks) {
  struct Case {
    const char* text;
    const char* scheme;
    std::optional<std::string> host;
    const char* path;
    std::optional<std::string> query;
  };
  const Case cases[] = {
      // The scheme comes out in lower case; this scheme's host keeps its case.
      {"WISPLET://SKIN/ABC", "wisplet", "SKIN", "/ABC", std::nullopt},
      {"wisplet://skin//abc?x=1#f", "wisplet", "skin", "//abc", "x=1"},
      // Braces are percent-encoded in a path; dot segments go.
      {"wisplet://skin/{abc}", "wisplet", "skin", "/%7Babc%7D", std::nullopt},
      {"wisplet://skin/a/../b/./c", "wisplet", "skin", "/b/c", std::nullopt},
      // Tabs and newlines anywhere are dropped, leading and trailing spaces trimmed.
      {" \twisplet://sk\nin/a\r ", "wisplet", "skin", "/a", std::nullopt},
      // No host at all: an opaque path.
      {"wisplet:skin/abc", "wisplet", std::nullopt, "skin/abc", std::nullopt},
      {"wisplet:///abc", "wisplet", "", "/abc", std::nullopt},
      // A special scheme's host is lower-cased and IDNA-mapped.
      {"HTTPS://ExAmPle.COM./x?", "https", "example.com.", "/x", ""},
      {"http://Bücher.example/", "http", "xn--bcher-kva.example", "/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = parse(c.text);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->query, c.query);
  }
  auto full = parse("wisplet://u:p@skin:8080/a?q#f");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (url::Url{"wisplet://u:p@skin:8080/a?q#f", "wisplet", "u", "p", "skin", 8080, "/a", "q", "f"}));
  // A default port is no port.
  EXPECT_EQ(parse("http://a:80/")->port, std::nullopt);
}

TEST(WhatwgUrl, RefusesWhatIsNoUrl) {
  for (const char* text : {"", "skin/abc", "//skin/abc", "1wisplet://skin", "wis plet://skin", "http://",
                           "http://a b/", "http://[::1/", "http://a:65536/", "http://a:x/", "wisplet://sk in/",
                           "wisplet://skin:99999/", "http://%FF/"}) {
    EXPECT_FALSE(parse(text)) << text;
  }
  // Bytes that are not UTF-8 are no text, so no URL; a NUL byte is text and is percent-encoded.
  EXPECT_FALSE(parse("wisplet://skin/\xff"));
  auto nul = parse(std::string("wisplet://skin/a\0b", 18));
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->path, "/a%00b");
}

TEST(WhatwgUrl, ParsesFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> hosts(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&hosts, i] {
      for (int k = 0; k < 20; ++k) {
        auto u = parse("wisplet://host" + std::to_string(i) + "/" + std::to_string(k));
        if (u && u->host) hosts[i] = *u->host;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hosts[i], "host" + std::to_string(i));
}

// ---- against Node's URL, an independent implementation of the same standard ----

// Link texts: ours in every shape, and pieces from every state of the parser, combined at random.
std::vector<std::string> corpus() {
  std::vector<std::string> texts = {
      "wisplet://skin/550e8400-e29b-41d4-a716-446655440000",
      "WISPLET://skin/550E8400-E29B-41D4-A716-446655440000",
      "wisplet://SKIN/550e8400e29b41d4a716446655440000",
      "wisplet://skin//550e8400-e29b-41d4-a716-446655440000",
      "wisplet://skin/550e8400-e29b-41d4-a716-446655440000/",
      "wisplet://skin/550e8400-e29b-41d4-a716-446655440000/more",
      "wisplet://skin/550e8400-e29b-41d4-a716-446655440000?from=card#top",
      "wisplet://skin/{550e8400-e29b-41d4-a716-446655440000}",
      "wisplet://skin/urn:uuid:550e8400-e29b-41d4-a716-446655440000",
      "wisplet://skin/%7B550e8400-e29b-41d4-a716-446655440000%7D",
      "wisplet:skin/550e8400-e29b-41d4-a716-446655440000",
      "wisplet:/skin/550e8400-e29b-41d4-a716-446655440000",
      "wisplet:///skin/550e8400-e29b-41d4-a716-446655440000",
      "wisplet:\\\\skin\\550e8400",
      "  wisplet://skin/a  ",
      "wisplet://sk\tin/a\n",
      "wisplet://skin/a b",
      "wisplet://skin/%zz",
      "wisplet://sk%69n/a",
      "wisplet://skín/a",
      "wisplet://[::1]/a",
      "wisplet://[1:2::3]:8/a",
      "wisplet://1.2.3.4/a",
      "wisplet://user:pa:ss@skin/a",
      "wisplet://@skin/a",
      "wisplet://skin:0/a",
      "wisplet://skin:/a",
      "wisplet://skin/a/../../b",
      "wisplet://skin/%2e%2E/b",
      "wisplet://skin/a?b?c#d#e",
      "wisplet:",
      "wisplet:?",
      "wisplet:#",
      "wisplet://",
      "wisplet:///",
      "http://skin/a",
      "https://EXAMPLE.com:443/a/./b/../c?x#y",
      "http://0x7f.1/",
      "http://1.2.3/",
      "http://999999999999/",
      "http://[::ffff:1.2.3.4]/",
      "file:///C:/a/../..",
      "file://host/a",
      "HtTp://a/%41%zz",
      "javascript:alert(1)",
      "data:text/plain,a b",
      "mailto:a@b",
      "x-y+z.1://h/p",
  };
  // Pieces for each part; some are wrong on purpose.
  const std::vector<std::string> schemes = {"wisplet", "WISPLET", "WiSpLeT", "http", "HTTPS", "file", "ws",
                                            "x+y", "w1", "1w", "", "wis plet", "wisp\tlet"};
  const std::vector<std::string> seps = {"://", ":", ":/", ":///", ":\\\\", ":/\\", "://\t", ": //"};
  const std::vector<std::string> users = {"", "", "", "u@", "u:p@", "@", ":@", "u%40:p@", "u p@", "ü@"};
  const std::vector<std::string> hosts = {"skin", "SKIN", "Skin", "skin.", "sk%69n", "skín", "ß", "xn--a",
                                          "xn--bcher-kva", "[::1]", "[::1", "1.2.3.4", "0x7f.1", "1.2.3.4.5",
                                          "", "a b", "a<b", "a^b", "%", "%2e", "\xf0\x9f\x99\x82", "a..b", "127.1"};
  const std::vector<std::string> ports = {"", "", "", ":", ":0", ":80", ":443", ":65535", ":65536", ":x", ":08"};
  const std::vector<std::string> paths = {"", "/", "/550e8400-e29b-41d4-a716-446655440000",
                                          "//550E8400E29B41D4A716446655440000",
                                          "/{550e8400-e29b-41d4-a716-446655440000}", "/a/", "/a/b", "/a/../b",
                                          "/./a", "/..", "/%2e./a", "/é", "/ a ", "/%2F", "\\a\\b", "/a|b",
                                          "/C:", "/`{}^", "/\x7f", "/\xe2\x80\x8b"};
  const std::vector<std::string> queries = {"", "", "?", "?x=1", "?é", "? a'\"<>", "?#", "?%zz"};
  const std::vector<std::string> fragments = {"", "", "#", "#f", "#é `", "##", "#\x01"};
  std::mt19937 rng(20261215);
  auto pick = [&rng](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  for (int i = 0; i < 3000; ++i) {
    std::string t = pick(schemes) + pick(seps) + pick(users) + pick(hosts) + pick(ports) + pick(paths) +
                    pick(queries) + pick(fragments);
    if (rng() % 8 == 0) t = " " + t + "\t";
    texts.push_back(t);
  }
  return texts;
}

// Our record in the URL API's terms, as Node reports it.
nlohmann::json api_view(const url::Url& u) {
  std::string hostname = u.host.value_or("");
  std::string port = u.port ? std::to_string(*u.port) : "";
  return {{"href", u.href},
          {"protocol", u.scheme + ":"},
          {"username", u.username},
          {"password", u.password},
          {"host", port.empty() ? hostname : hostname + ":" + port},
          {"hostname", hostname},
          {"port", port},
          {"pathname", u.path},
          {"search", u.query && !u.query->empty() ? "?" + *u.query : ""},
          {"hash", u.fragment && !u.fragment->empty() ? "#" + *u.fragment : ""}};
}

// Node 20's parser (Ada) predates three changes to the Standard that whatwg-url follows, and has one
// fault of its own. Where the two differ, our answer taken back to Node's ways must be Node's answer;
// anything else is a real difference. Returns what explains it, or null when nothing does.
const char* older_standard_explains(const nlohmann::json& ours, const nlohmann::json& node) {
  if (ours.is_null()) return nullptr;
  // ASCII domains are now lower-cased whatever ToASCII says of them ("xn--a" is a host).
  if (node.is_null()) {
    return ours["hostname"].get<std::string>().find("xn--") != std::string::npos ? "ascii-domains" : nullptr;
  }
  nlohmann::json old = ours;
  auto replace_in = [&old](const char* key, const std::string& from, const std::string& to, bool last) {
    std::string v = old[key];
    std::size_t at = last ? v.rfind(from) : v.find(from);
    if (at == std::string::npos) return false;
    old[key] = v.replace(at, from.size(), to);
    return true;
  };
  const char* why = nullptr;
  std::string path = ours["pathname"];
  // "^" joined the path percent-encode set.
  while (node["pathname"].get<std::string>().find('^') != std::string::npos && replace_in("pathname", "%5E", "^", false)) {
    replace_in("href", "%5E", "^", false);
    why = "caret-in-path";
  }
  // An opaque path's last space before "?" or "#" is now percent-encoded.
  if (!path.empty() && path[0] != '/' && path.size() >= 3 && path.compare(path.size() - 3, 3, "%20") == 0 &&
      (!ours["search"].get<std::string>().empty() || !ours["hash"].get<std::string>().empty() ||
       ours["href"].get<std::string>().find_first_of("?#") != std::string::npos)) {
    std::string href = old["href"];
    std::size_t end = href.find_first_of("?#", href.find(':'));
    if (end != std::string::npos && end >= 3 && href.compare(end - 3, 3, "%20") == 0) {
      old["href"] = href.replace(end - 3, 3, " ");
      replace_in("pathname", "%20", " ", true);
      why = "opaque-path-space";
    }
  }
  // Ada leaves an empty path where ".." climbs out of a host's root; the Standard keeps "/".
  if (ours["pathname"] == "/" && node["pathname"] == "" && !ours["host"].get<std::string>().empty()) {
    std::string href = old["href"];
    std::size_t at = href.find(ours["host"].get<std::string>() + "/", href.find("//") + 2);
    if (at != std::string::npos) {
      old["href"] = href.erase(at + ours["host"].get<std::string>().size(), 1);
      old["pathname"] = "";
      why = "dot-dot-at-root";
    }
  }
  return why && old == node ? why : nullptr;
}

TEST(WhatwgUrl, AgreesWithNodeOnACorpusOfLinks) {
  auto texts = corpus();
  TempDir dir;
  write_text(dir.path() / "corpus.json", nlohmann::json(texts).dump());
  std::string cmd = "node '" WSP_TEST_SOURCE_DIR "/unit/url/node_url.mjs' '" + (dir.path() / "corpus.json").string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ASSERT_EQ(::pclose(p), 0) << "node failed; scripts/setup installs it";
  auto node = nlohmann::json::parse(out);
  ASSERT_EQ(node.size(), texts.size());

  int valid = 0, ours_links = 0;
  std::map<std::string, int> explained;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto ours = parse(texts[i]);
    nlohmann::json mine = ours ? api_view(*ours) : nlohmann::json(nullptr);
    if (mine != node[i]) {
      const char* why = older_standard_explains(mine, node[i]);
      if (why) ++explained[why];
      else ADD_FAILURE() << "text " << nlohmann::json(texts[i]).dump() << "\n ours " << mine << "\n node " << node[i];
    }
    if (ours) {
      ++valid;
      if (ours->scheme == "wisplet") ++ours_links;
    }
  }
  // The corpus reaches both sides of the parser, and our scheme often.
  EXPECT_GT(valid, 600);
  EXPECT_LT(valid, 2400);
  EXPECT_GT(ours_links, 200);
  for (const auto& [why, n] : explained) std::cout << "explained by a later change (" << why << "): " << n << "\n";
}

}  // namespace
}  // namespace wsp::test
