#pragma once
// Reading JSON from outside (files, service replies): one value, white space around it allowed, nothing
// after it; nesting bounded so that no reply or file can drive the recursive writer or comparisons that
// come later into the stack's end. A key repeated in an object keeps its last value; the readers of
// typed records that refuse repetition ask where it happened.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace wsp {

// Containers nested deeper than this fail: far above any record or skin this program reads.
inline constexpr std::size_t kJsonMaxDepth = 128;

struct JsonRepeatedKey {
  std::vector<std::string> path;  // where the object is: member names and array indices from the top
  std::string key;
};

struct JsonDocument {
  Json value;
  // Repetitions in the objects at most `track_depth` containers below the top (0: the top value only).
  std::vector<JsonRepeatedKey> repeated;
};

// Failures carry the reader's text ("parse error at line 1, column 5: ...") with kind InvalidData.
Result<JsonDocument> read_json_document(std::string_view text, std::size_t track_depth = 0);
Result<Json> read_json(std::string_view text);

// A decimal number's text as the C locale reads it, whatever LC_NUMERIC the process runs under (GTK sets
// it from the environment, and under a comma-decimal locale strtod would stop at the point). Past a
// double's range: what the text rounds to, an infinity or a zero.
double c_locale_number(const std::string& text);

}  // namespace wsp
