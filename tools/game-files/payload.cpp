/*
 * Parses the payload text line by line into a Payload. Blank lines and lines whose first word
 * starts with '#' are skipped, and the first other line must equal payload_magic exactly. Each
 * later line is a directive word followed by arguments whose count is fixed per directive. skin,
 * box and the material-* lines look up a mesh or material declared earlier, so those declarations
 * must come first. An unknown directive, a wrong word count or a bad number ends parsing with an
 * error quoting the line number and text, and a payload with no kind line fails.
 */
#include "payload.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace velmora::game_files {
namespace {

// Splits on spaces and tabs only; runs of them yield no empty words, so "a  b" gives two words.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Rejoins words from index from onward with single spaces, so runs of whitespace in free text
// collapse; a from past the end gives an empty string.
std::string join_words(const std::vector<std::string_view>& words, std::size_t from) {
  std::string text;
  for (std::size_t k = from; k < words.size(); ++k) {
    if (k > from) text.push_back(' ');
    text.append(words[k]);
  }
  return text;
}

template <class T>
bool parse_number(std::string_view text, T& out, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size();
}

bool parse_double(std::string_view text, double& out) {
  // Copied to get the terminating NUL that strtod needs; an empty word or trailing text fails.
  const std::string copy(text);
  char* end = nullptr;
  out = std::strtod(copy.c_str(), &end);
  return !copy.empty() && end == copy.c_str() + copy.size();
}

// Reads three floats starting at words[from]; callers must already have checked the word count, as
// box does with n == 9.
bool parse_floats(const std::vector<std::string_view>& words, std::size_t from, std::array<float, 3>& out) {
  for (std::size_t k = 0; k < out.size(); ++k) {
    double value = 0;
    if (!parse_double(words[from + k], value)) return false;
    out[k] = static_cast<float>(value);
  }
  return true;
}

// Returns the first material with that name, so a repeated name only ever reaches its first
// declaration; find_mesh behaves the same way.
PayloadMaterial* find_material(Payload& payload, std::string_view name) {
  for (auto& material : payload.materials) {
    if (material.name == name) return &material;
  }
  return nullptr;
}

PayloadMesh* find_mesh(Payload& payload, std::string_view name) {
  for (auto& mesh : payload.meshes) {
    if (mesh.name == name) return &mesh;
  }
  return nullptr;
}

}  // namespace

Result<Payload> parse_payload(std::string_view text) {
  Payload payload;
  bool seen_magic = false;
  bool seen_kind = false;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A final line without a newline is still read, after which text is empty and the loop ends.
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    ++line_number;
    // Strips a trailing carriage return so that CRLF text parses.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto words = split_words(line);
    if (words.empty() || words[0].starts_with('#')) continue;
    const auto bad = [&] { return fail(fmt::format("payload line {}: {}", line_number, line)); };
    if (!seen_magic) {
      // The magic line is compared whole, so leading or extra spaces on it fail.
      if (line != payload_magic) return fail("payload does not start with \"velmora-payload 1\"");
      seen_magic = true;
      continue;
    }
    const std::string_view directive = words[0];
    const std::size_t n = words.size();
    // A later kind line overrides an earlier one.
    if (directive == "kind" && n == 2) {
      if (words[1] == "model")
        payload.kind = PayloadKind::model;
      else if (words[1] == "clip")
        payload.kind = PayloadKind::clip;
      else if (words[1] == "material")
        payload.kind = PayloadKind::material;
      else if (words[1] == "texture")
        payload.kind = PayloadKind::texture;
      else
        return bad();
      seen_kind = true;
    } else if (directive == "sleep" && n == 2) {
      if (!parse_number(words[1], payload.sleep_ms)) return bad();
    } else if (directive == "fail" && n >= 2 && words[1] == "exit" && n >= 3) {
      if (!parse_number(words[2], payload.failure_code)) return bad();
      payload.failure = FailureKind::exit_code;
      payload.failure_message = join_words(words, 3);
    } else if (directive == "fail" && n == 2 && words[1] == "no-output") {
      payload.failure = FailureKind::no_output;
    } else if (directive == "fail" && n == 3 && words[1] == "signal") {
      if (!parse_number(words[2], payload.failure_code)) return bad();
      payload.failure = FailureKind::signal;
    } else if (directive == "skeleton" && n == 2) {
      payload.skeleton = words[1];
    } else if (directive == "weapon-skeleton" && n == 2) {
      payload.weapon_skeleton = words[1];
    } else if (directive == "mesh" && n >= 3) {
      // The third word is the first material, and each further word adds an extra material.
      PayloadMesh mesh{std::string(words[1]), std::string(words[2]), {}, {}, {}};
      for (std::size_t k = 3; k < n; ++k) mesh.extra_materials.emplace_back(words[k]);
      payload.meshes.push_back(std::move(mesh));
    } else if (directive == "skin" && n >= 3) {
      PayloadMesh* mesh = find_mesh(payload, words[1]);
      if (mesh == nullptr) return bad();
      for (std::size_t k = 2; k < n; ++k) mesh->joints.emplace_back(words[k]);
    } else if (directive == "box" && n == 9) {
      PayloadMesh* mesh = find_mesh(payload, words[1]);
      PayloadBox box{std::string(words[2]), {}, {}};
      // Words 3 to 5 give the size and words 6 to 8 the centre.
      if (mesh == nullptr || !parse_floats(words, 3, box.size) || !parse_floats(words, 6, box.centre)) return bad();
      mesh->boxes.push_back(std::move(box));
    } else if (directive == "material" && n == 3) {
      PayloadMaterial material;
      material.name = words[1];
      material.shader = words[2];
      payload.materials.push_back(std::move(material));
    } else if (directive == "material-vmat-name" && n == 3) {
      PayloadMaterial* material = find_material(payload, words[1]);
      if (material == nullptr) return bad();
      material->vmat_name = words[2];
    } else if (directive.starts_with("material-") && n >= 4) {
      PayloadMaterial* material = find_material(payload, words[1]);
      if (material == nullptr) return bad();
      // Each of these material- directives takes exactly four words; any other count or directive
      // name is an error.
      if (directive == "material-image" && n == 4) {
        material->image = words[2];
        if (!parse_number(words[3], material->colour, 16)) return bad();
      } else if (directive == "material-int" && n == 4) {
        std::int64_t value = 0;
        if (!parse_number(words[3], value)) return bad();
        material->ints[std::string(words[2])] = value;
      } else if (directive == "material-float" && n == 4) {
        double value = 0;
        if (!parse_double(words[3], value)) return bad();
        material->floats[std::string(words[2])] = value;
      } else if (directive == "material-texture" && n == 4) {
        material->textures[std::string(words[2])] = std::string(words[3]);
      } else {
        return bad();
      }
    } else if (directive == "variant" && n == 4) {
      payload.variants.push_back({std::string(words[1]), std::string(words[2]), std::string(words[3])});
    } else if (directive == "animation" && n >= 2) {
      PayloadAnimation animation{std::string(words[1]), {}};
      for (std::size_t k = 2; k < n; ++k) animation.bones.emplace_back(words[k]);
      payload.animations.push_back(std::move(animation));
    } else if (directive == "one-frame" && n == 1) {
      payload.one_frame = true;
    } else if (directive == "param" && n >= 3) {
      payload.params.push_back({std::string(words[1]), join_words(words, 2)});
    } else if (directive == "texture" && n == 4) {
      PayloadTexture texture{std::string(words[1]), std::string(words[2]), 0};
      if (!parse_number(words[3], texture.colour, 16)) return bad();
      payload.textures.push_back(std::move(texture));
    } else if (directive == "image" && n == 4) {
      // Width and height must each be 1 to 4096, and the colour is parsed as hex.
      if (!parse_number(words[1], payload.image_width) || !parse_number(words[2], payload.image_height) ||
          !parse_number(words[3], payload.image_colour, 16) || payload.image_width == 0 || payload.image_height == 0 ||
          payload.image_width > 4096 || payload.image_height > 4096) {
        return bad();
      }
    } else {
      return bad();
    }
  }
  // Catches text made only of blank or comment lines, which never reached the magic check.
  if (!seen_magic) return fail("payload does not start with \"velmora-payload 1\"");
  if (!seen_kind) return fail("payload names no kind");
  return payload;
}

}  // namespace velmora::game_files
