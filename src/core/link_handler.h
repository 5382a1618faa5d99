#pragma once
// Links of the "velmora" scheme that reach the program, from its own command line or a
// later start, become link events for whoever listens.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::core {

inline constexpr const char* link_scheme = "velmora";

class LinkHandler {
 public:
  // Each listener gets the links of one delivery together, once per delivery that has any.
  void listen(std::function<void(const std::vector<std::string>& links)> listener);
  // Delivers every argument that is a link of the scheme; gives back how many there were.
  std::size_t deliver_links(const std::vector<std::string>& args);

 private:
  std::mutex lock_;
  std::vector<std::function<void(const std::vector<std::string>&)>> listeners_;
};

bool is_scheme_link(const std::string& arg);

}  // namespace velmora::core
