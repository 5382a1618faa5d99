#include "server_models/server_key.h"

#include "records/json.h"
#include "remote_assets/sha256.h"

namespace velmora::server_models {

using remote_assets::sha256_of;

std::string server_cache_key(std::string_view kind, const nlohmann::json& identity) {
  // The key must not change with the writer's whims: compact text, keys in byte order, texts as
  // their UTF-8 bytes with only the required escapes.
  return server_cache_key_of_text(kind, records::write_json(identity));
}

std::string server_cache_key_of_text(std::string_view kind, std::string_view identity_text) {
  const std::string digest = sha256_of(identity_text);
  return "0000000000000002-" + std::string(kind) + "-" + digest.substr(0, 40);
}

nlohmann::json origin_identity(const records::Origin& origin) {
  nlohmann::json object = nlohmann::json::object();
  object["baseUrl"] = origin.base_url;
  object["revision"] = origin.revision;
  object["weaponDefinition"] = origin.weapon_definition ? nlohmann::json(*origin.weapon_definition) : nlohmann::json();
  return object;
}

nlohmann::json server_model_identity(const records::Origin& origin, std::uint32_t definition_index,
                                     std::uint32_t paint_index, const std::string& model) {
  return nlohmann::json::array(
      {origin_identity(origin), nlohmann::json::array({definition_index, paint_index, model})});
}

nlohmann::json server_prop_identity(const records::Origin& origin, const std::string& prop_id,
                                    const records::Prop& prop) {
  nlohmann::json animations;  // null when the prop has none; a std::map keeps keys in byte order
  if (prop.animations) animations = *prop.animations;
  return nlohmann::json::array({origin_identity(origin), nlohmann::json::array({prop_id, prop.model, animations})});
}

}  // namespace velmora::server_models
