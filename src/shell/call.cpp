/*
 * Gives each IPC call exactly one answer. Responder keeps its send function in a shared State
 * behind a mutex. answer() marks the state answered and takes the function out under the lock,
 * then calls it outside the lock. Destroying an unanswered responder, or move-assigning over one,
 * sends the unanswered-call failure first.
 */
#include "shell/call.h"

#include <atomic>
#include <mutex>

namespace velmora::shell {

struct Responder::State {
  std::mutex lock;
  std::function<void(Answer)> send;
  bool answered = false;
};

Responder::Responder(std::function<void(Answer)> send) : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The responder being replaced answers its own call before it takes over the other's state.
    if (state_ && !answered()) failure(unanswered_call_text);
    state_ = std::move(other.state_);
  }
  return *this;
}

Responder::~Responder() {
  if (state_ && !answered()) failure(unanswered_call_text);
}

void Responder::answer(Answer answer) {
  if (!state_) return;
  std::function<void(Answer)> send;
  {
    std::lock_guard guard(state_->lock);
    if (state_->answered) return;
    state_->answered = true;
    send = std::move(state_->send);
  }
  if (send) send(std::move(answer));
}

bool Responder::answered() const {
  // A moved-from or default responder counts as answered, so its destructor sends nothing.
  if (!state_) return true;
  std::lock_guard guard(state_->lock);
  return state_->answered;
}

const std::string* Call::header(std::string_view name) const {
  for (const auto& h : headers)
    if (h.name == name) return &h.value;
  return nullptr;
}

std::string command_not_found_text(const std::string& command) { return "Command " + command + " not found"; }

}  // namespace velmora::shell
