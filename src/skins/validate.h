#pragma once
// Whether a skin may be stored and drawn: its id, its definition against the schema, its layers and
// references, its images. The first failure's message is the answer.

#include <string_view>

#include "base/result.h"
#include "core/skins_registry.h"

namespace wsp::skins {

inline constexpr std::size_t kMaxImages = 12;
inline constexpr std::size_t kMaxImageText = 120000;

// Pure: reads the entry's version id and bundle only.
Status validate_skin_bundle(const Entry& entry);

// One image value's text: its size, base64 and PNG steps.
Status check_skin_image_text(std::string_view text);

}  // namespace wsp::skins
