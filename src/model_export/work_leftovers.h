#pragma once
// Work folders that outlived their export: those of a killed program (swept when an export begins in
// the same destination, and at start-up from the list of destinations used), and those of sessions
// still open when the program ends normally.
#include <filesystem>

namespace velmora::model_export {

// The file in the data folder that lists the destinations whose work folders may need a sweep.
inline constexpr const char* export_destinations_file = "export-destinations";

// Removes the work folders of ended processes directly inside the open destination.
void remove_stale_work_folders(int destination);

// Adds a canonical destination to the list (once). Best effort: a destination that is not listed
// is still swept when the next export begins there.
void remember_export_destination(const std::filesystem::path& data_dir, const std::filesystem::path& destination);

// At start-up: sweeps every listed destination and forgets those that hold no work folder any more.
void remove_export_leftovers(const std::filesystem::path& data_dir);

}  // namespace velmora::model_export
