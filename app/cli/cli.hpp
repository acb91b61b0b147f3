#pragma once

namespace orvane::cli {

// Parses the command line, runs one mode and returns the exit status.
int main(int argc, char** argv);

}  // namespace orvane::cli
