#include "app/cli/cli.hpp"

#include <cstdio>

namespace orvane::cli {

int main(int, char**) {
    std::fputs("Error: not built yet\n", stderr);
    return 1;
}

}  // namespace orvane::cli
