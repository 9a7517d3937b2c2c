// The skins service's replies: the list of versions, the connect reply's token and the invite reply's
// code. What the readers take agrees with a general JSON reader; a version, written as the receipt sends
// it, reads as the same version; bodies that are not JSON fail as undecodable.
#include "base/json.h"
#include "base/json_read.h"
#include "general_json.h"
#include "property.h"
#include "skins/records.h"
#include "skins/service.h"

using namespace wsp;
using wsp::fuzz::printable;

namespace {

void check_list(std::string_view body) {
  auto list = skins::read_version_list(body);
  if (!list) {
    WSP_PROPERTY(!list.error().message.empty(), printable(body));
    return;
  }
  Json general = wsp::fuzz::general_json(body);
  WSP_PROPERTY(general.is_array() && general.size() == list->size(), printable(body));
  for (const skins::Version& v : *list) {
    std::string receipt = skins::version_text(v);
    auto j = read_json(receipt);
    WSP_PROPERTY(j.has_value(), "a receipt that is not JSON: " + printable(receipt));
    auto again = skins::read_version(*j);
    WSP_PROPERTY(again && *again == v, printable(receipt));
  }
}

void check_member(std::string_view body, Result<std::string> (*read)(std::string_view), const char* name,
                  const char* missing) {
  auto got = read(body);
  Json general = wsp::fuzz::general_json(body);
  if (general.is_discarded()) {
    WSP_PROPERTY(!got && got.error().message.rfind("error decoding response body: ", 0) == 0, printable(body));
    return;
  }
  bool has = general.is_object() && general.contains(name) && general[name].is_string();
  // Nesting past the reader's bound is undecodable too.
  if (!got && got.error().message.find("JSON nested deeper than") != std::string::npos) return;
  WSP_PROPERTY(got.has_value() == has, printable(body));
  if (got) {
    WSP_PROPERTY(*got == general[name].get<std::string>(), printable(body));
  } else {
    WSP_PROPERTY(got.error().message == missing, got.error().message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body = wsp::fuzz::as_text(data, size);
  check_list(body);
  check_member(body, skins::read_connect_reply, "token", "创作凭证无效");
  check_member(body, skins::read_invite_reply, "code", "未取得制作码");
  return 0;
}
