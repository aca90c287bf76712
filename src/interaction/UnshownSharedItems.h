#pragma once
// The part of an interaction state that keeps received shared items this buffer cannot show
// (a seed outside its volumes with its place in the received list, clip planes beyond its
// markers): they are published again as received, so that this participant's next publication
// does not delete them for everybody. A value, copied whole at a buffer swap. Render thread.
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

struct UnshownSharedItems {
  std::vector<std::pair<size_t, std::array<double, 3>>> unrealisedSharedSeeds;
  std::vector<std::array<double, 9>> unmarkedSharedClipPlanes;

  bool operator==(const UnshownSharedItems& o) const {
    return unrealisedSharedSeeds == o.unrealisedSharedSeeds && unmarkedSharedClipPlanes == o.unmarkedSharedClipPlanes;
  }
  bool operator!=(const UnshownSharedItems& o) const { return !(*this == o); }
};
