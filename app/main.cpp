/*
 * Process entry point: the command line's result becomes the exit status.
 */
#include "app/cli/cli.hpp"

int main(int argc, char** argv) { return orvane::cli::main(argc, argv); }
