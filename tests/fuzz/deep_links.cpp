// Links: the bytes as one link and as the deep-link event's payload. A URL the parser accepts serializes to
// a text that parses as the same URL; a link that names a skin names it in the one form the registry keys
// use, and the plain link of that skin names it too. The payload gives links exactly when it is an array
// of texts that each parse.
#include <cctype>
#include <vector>

#include "app/deep_links.h"
#include "base/json.h"
#include "base/utf8.h"
#include "general_json.h"
#include "property.h"

using namespace wsp;
using wsp::fuzz::printable;

namespace {

bool canonical_pack(const std::string& pack) {
  if (pack.size() != 5 + 36 || pack.rfind("skin-", 0) != 0) return false;
  for (std::size_t i = 5; i < pack.size(); ++i) {
    char c = pack[i];
    bool hyphen = i - 5 == 8 || i - 5 == 13 || i - 5 == 18 || i - 5 == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void check_link(std::string_view text) {
  auto link = url::parse(text);
  if (!link) return;
  WSP_PROPERTY(valid_utf8(text), printable(text));
  WSP_PROPERTY(!link->scheme.empty() && link->href.rfind(link->scheme + ":", 0) == 0, printable(link->href));
  for (char c : link->scheme) WSP_PROPERTY(!std::isupper(static_cast<unsigned char>(c)), printable(link->href));
  auto again = url::parse(link->href);
  WSP_PROPERTY(again && *again == *link, "the serialized URL parses otherwise: " + printable(link->href));

  auto pack = skin_pack_of_link(*link);
  if (!pack) return;
  WSP_PROPERTY(canonical_pack(*pack), printable(text) + " names " + printable(*pack));
  auto plain = url::parse("wisplet://skin/" + pack->substr(5));
  WSP_PROPERTY(plain && skin_pack_of_link(*plain) == pack, printable(*pack));
}

void check_payload(std::string_view payload) {
  auto links = read_deep_link_payload(payload);
  Json general = wsp::fuzz::general_json(payload);
  bool all_links = general.is_array();
  for (std::size_t i = 0; all_links && i < general.size(); ++i) {
    all_links = general[i].is_string() && url::parse(general[i].get<std::string>()).has_value();
  }
  WSP_PROPERTY(links.has_value() == all_links, printable(payload));
  if (!links) return;
  WSP_PROPERTY(links->size() == general.size(), printable(payload));
  for (std::size_t i = 0; i < links->size(); ++i) {
    WSP_PROPERTY((*links)[i] == *url::parse(general[i].get<std::string>()), printable(payload));
  }
}

}  // namespace

// The engine keeps memory from parse to parse (its heap stays within some 550 MB over a run), so the
// per-input leak check would run after nearly every input and take the speed from 900 inputs a second to
// 20; leaks are still looked for when the run ends. Put first, so the command line can say otherwise.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char no_leak_check[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, no_leak_check);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = wsp::fuzz::as_text(data, size);
  check_link(text);
  check_payload(text);
  return 0;
}
