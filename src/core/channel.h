#pragma once
// A progress channel of one call: messages reach the calling page in send order.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "shell/shell.h"

namespace velmora::core {

class Channel {
 public:
  Channel(shell::Shell& shell, std::string label, std::uint64_t id)
      : shell_(&shell), label_(std::move(label)), id_(id), next_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

  void send(const nlohmann::json& message) const;
  // A message already written as JSON text, for objects whose keys keep a fixed order.
  void send_text(std::string message) const;
  std::uint64_t id() const { return id_; }

 private:
  shell::Shell* shell_;
  std::string label_;
  std::uint64_t id_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_;
};

}  // namespace velmora::core
