#pragma once
// Queueing work for the GTK main loop from any thread.
#include <functional>

namespace velmora::shell {

// Runs the job on the main loop. Jobs run in the order they were posted. Needs no shell object,
// so answers that arrive after a window or the shell is gone stay harmless.
void post_main_job(std::function<void()> job);

}  // namespace velmora::shell
