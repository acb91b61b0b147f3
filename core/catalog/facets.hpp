#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::catalog {

using FacetList = std::vector<std::pair<std::string, uint32_t>>;

// Value lists with counts, each ordered by count descending, then value.
struct Facets {
    FacetList countries;
    FacetList tags;
    FacetList codecs;

    bool operator==(const Facets&) const = default;
};

}  // namespace orvane::catalog
