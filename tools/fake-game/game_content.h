#pragma once
// What the synthetic Counter-Strike 2 installation holds: each resource with its payload and references.
#include <string>
#include <vector>

namespace velmora::fake_game {

struct GameResource {
  std::string path;
  std::string payload;                  // payload text (tools/game-files/PAYLOAD.md)
  std::vector<std::string> references;  // "RERL" names
};

// The payload and references the game would have for a resource path, chosen by its kind and folder.
GameResource resource_for_path(const std::string& path);

// Makes a clip hold a single frame (a pose): one key per animated bone.
void mark_one_frame(GameResource& clip);

// A few resources of every kind, including failing ones for the decompiler's error paths.
std::vector<GameResource> small_game();

// Additive clips name their non-additive variant ("x.vnmclip+non_additive.vnmclip") when the game has it.
void link_non_additive_clips(std::vector<GameResource>& resources);

// Resources that a resource's payload names (eye and material textures) and that must exist too.
std::vector<std::string> referenced_resources(const GameResource& resource);

}  // namespace velmora::fake_game
