#pragma once
// What a drawable cannot show as it asks, in words for its user: a colour array or glyph
// vectors that its data lacks (wholly, or in some data sets of a file list), a volume whose
// values are cell data placed at the cell centres, and a vector surface with spaced glyphs,
// which the headset hides. The scene inspector prints these lines and
// the program logs them once per drawable, both from here, so the two always say the same; the
// headset's adaptation hides by the same test. Reads the drawable's nodes and data only.
#include <string>
#include <vector>

namespace kvg {

class Drawable;

class DrawableWarnings {
 public:
  // One sentence per fault, without the drawable's name; empty when it shows as it asks.
  static std::vector<std::string> of(const Drawable& drawable);

  // The headset hides a vector surface whose glyphs are spaced (every n-th point).
  static bool hiddenInHeadset(const Drawable& drawable);
};

}  // namespace kvg
