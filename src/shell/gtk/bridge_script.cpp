/*
 * Builds the script injected into each frame: the built-in bridge.js bytes, then a call passing
 * the label and, for a carrying window, true.
 */
#include "shell/gtk/bridge_script.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace wsp {
// bridge.js, built in (wsp_pagegen --bytes).
const std::vector<std::uint8_t>& bridge_js();
}  // namespace wsp

namespace wsp::gtk {

std::string bridge_script(const std::string& label, bool carries) {
  const auto& js = bridge_js();
  std::string s(js.begin(), js.end());
  s += "(";
  // The label goes in as a JSON string literal, ASCII-only, with invalid UTF-8 replaced rather
  // than throwing, so the dump does not fail on a bad label.
  s += nlohmann::json(label).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  s += carries ? ", true);\n" : ");\n";
  return s;
}

}  // namespace wsp::gtk
