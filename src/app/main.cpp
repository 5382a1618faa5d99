/*
 * Hands every argument after the program name to run_program.
 */
#include <string>
#include <vector>

#include "app/app_entry.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::app::run_program(args);
}
