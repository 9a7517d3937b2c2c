#pragma once
// The general JSON reader that the harnesses compare the program's readers with. It takes a NUL byte for
// the end of its input, where JSON text can hold none and the program's readers refuse it: text with one
// is no JSON to it here either.

#include <string_view>

#include "base/json.h"

namespace wsp::fuzz {

inline Json general_json(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

}  // namespace wsp::fuzz
