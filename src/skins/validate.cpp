/*
 * Checks a stored skin entry in a fixed order and returns the first failure. The version id must
 * parse, and the bundle's "skin" definition must pass the compiled schema. The cursor layers and
 * images containers must exist, each layer must name an image, and each action's key frames must
 * run from 0 to 1. The other parts must name existing images, and every image value must pass the
 * base64 and PNG checks. member gives null for non-objects and absent names, so each step can test
 * presence without checking the type first.
 */
#include "skins/validate.h"

#include "base/base64.h"
#include "base/uuid.h"
#include "skins/image.h"
#include "skins/schema.h"

namespace wsp::skins {

namespace {

Unexpected invalid(const char* message) { return fail(message, ErrorKind::InvalidData); }

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Null, a non-string or a name that is not a key of images all fail.
bool names_image(const Json* asset, const Json& images) {
  return asset && asset->is_string() && images.contains(asset->get_ref<const std::string&>());
}

// 0 first, 1 last, each offset above the one before; integers count by their value.
bool offsets_valid(const Json& frames) {
  if (!frames.is_array() || frames.empty()) return false;
  double before = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Json* offset = member(frames[i], "offset");
    if (!offset || !offset->is_number()) return false;
    double v = offset->get<double>();
    // Offsets 0, 0.5, 1 pass; 0, 1, 1 fails at the repeat; a first offset of 0.2 fails. A single
    // frame never passes, since it cannot be both 0 and 1.
    if (i == 0 ? v != 0.0 : v <= before) return false;
    before = v;
  }
  return before == 1.0;
}

}  // namespace

Status check_skin_image_text(std::string_view text) {
  // Size is checked on the text, so an oversize value is refused without being decoded.
  if (text.size() > kMaxImageText) return invalid("图片过大");
  auto bytes = decode_base64_strict(text);
  if (!bytes) return fail(bytes.error());
  return check_skin_png(*bytes);
}

Status validate_skin_bundle(const Entry& entry) {
  // 1. The id.
  if (auto id = parse_uuid(entry.version.id); !id) return fail(id.error());

  // 2. The definition against the schema.
  static const Json kNull;
  const Json* found = member(entry.bundle, "skin");
  // A bundle without a "skin" member is checked as JSON null, so the schema is the one to report
  // it.
  const Json& definition = found ? *found : kNull;
  const auto& schema = compile_skin_schema();
  if (!schema) return fail(schema.error());
  if (auto st = (*schema)->check(definition); !st) return st;

  // 3. Containers.
  const Json* cursor = member(definition, "cursor");
  const Json* layers = cursor ? member(*cursor, "layers") : nullptr;
  if (!layers || !layers->is_array()) return invalid("缺少图层");
  const Json* images = member(entry.bundle, "images");
  if (!images || !images->is_object()) return invalid("缺少素材");
  if (images->size() > kMaxImages) return invalid("素材过多");

  // 4. Layers: each one's asset, then its actions' key frames.
  for (const Json& layer : *layers) {
    if (!names_image(member(layer, "asset"), *images)) return invalid("图层素材不存在");
    const Json* actions = member(layer, "actions");
    // This step skips a layer without an actions array.
    if (!actions || !actions->is_array()) continue;
    for (const Json& action : *actions) {
      const Json* frames = member(action, "frames");
      if (!frames || !offsets_valid(*frames)) return invalid("关键帧时间无效");
    }
  }

  // 5. What the other parts refer to.
  for (const char* name : {"selection", "click", "trail", "companion"}) {
    const Json* part = member(definition, name);
    if (!part || !part->is_object()) continue;
    const Json* asset = member(*part, "asset");
    // An absent asset is allowed; a present one must name an image.
    if (asset && !names_image(asset, *images)) return invalid("引用素材不存在");
  }

  // 6. Every image, in byte-wise order of the names (the order of the map), referenced or not.
  for (const auto& [name, value] : images->items()) {
    if (!value.is_string()) return invalid("图片无效");
    if (auto st = check_skin_image_text(value.get_ref<const std::string&>()); !st) return st;
  }
  return ok();
}

}  // namespace wsp::skins
