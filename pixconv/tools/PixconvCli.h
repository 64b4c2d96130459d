// The pixconv developer tool: lists the offered conversions and converts raw
// frame files between two formats.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pixconv {

// Runs the tool with its arguments (without the program name); returns the
// process exit status. Output goes to out, messages about bad input to err.
int runPixconvCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pixconv
