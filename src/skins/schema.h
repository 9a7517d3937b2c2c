#pragma once
// The skin definition's JSON-Schema (draft 07) and its compiled form, made once per process.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace wsp::skins {

extern const std::string_view SKIN_SCHEMA;

class CompiledSchema {
 public:
  struct Impl;
  explicit CompiledSchema(std::unique_ptr<Impl> impl);
  ~CompiledSchema();

  // The first error the validator reports, as "<JSON Pointer> <description>" (the pointer is empty
  // for the definition itself); "皮肤格式无效" when it says invalid and names nothing.
  Status check(const Json& definition) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// "皮肤规范无效" when the text is not JSON, "无法加载皮肤规范" when it does not compile.
Result<std::shared_ptr<const CompiledSchema>> compile_schema_text(std::string_view text);

// SKIN_SCHEMA, compiled by the first caller while any other first caller waits, then shared read-only.
const Result<std::shared_ptr<const CompiledSchema>>& compile_skin_schema();

// RFC 6901: "/" before each token, "~" written "~0" and "/" written "~1".
std::string json_pointer(const std::vector<std::string>& tokens);

}  // namespace wsp::skins
