/*
 * Builds the warning texts for a drawable whose settings name data it lacks, or that will not show
 * as set. `of` picks checks by the drawable's dynamic type. Colour checks run for surface, LIC,
 * point-sphere and vector-surface drawables, and glyph-vector checks for vector surfaces. Volumes
 * whose values are a cell array placed at points get a bounds note, and spaced glyphs get a
 * headset note. Colour and glyph checks measure an ArrayCoverage over the data node and word its
 * gaps through missingFrom and uncoveredList.
 */
#include "kvg/DrawableWarnings.h"

#include <vtkDataObject.h>

#include "kvg/ArrayCoverage.h"
#include "kvg/LICDrawable.h"
#include "kvg/PointSphereDrawable.h"
#include "kvg/SurfaceDrawable.h"
#include "kvg/VectorSurfaceDrawable.h"
#include "kvg/VolumeDrawable.h"

namespace kvg {

namespace {

// The data sets that lack the array, by file name or position: "b.vtp, data set 3".
std::string uncoveredList(const ArrayCoverage& coverage) {
  // At most this many members are named. With 8 uncovered, the sixth one found meets listed == 5
  // (the test reads before incrementing), so " and 3 more" is added.
  constexpr size_t kNamed = 5;
  std::string list;
  size_t listed = 0;
  const std::vector<ArrayCoverage::Member>& members = coverage.members();
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].covered) continue;
    if (listed++ == kNamed) {
      list += " and " + std::to_string(coverage.uncovered() - kNamed) + " more";
      break;
    }
    // An unnamed member is numbered from 1 by its place among all members, not among the uncovered
    // ones.
    list += (list.empty() ? "" : ", ") +
            (members[i].name.empty() ? "data set " + std::to_string(i + 1) : members[i].name);
  }
  return list;
}

std::string missingFrom(const ArrayCoverage& coverage) {
  // Any association other than points is worded as cell.
  const char* kind = coverage.association() == vtkDataObject::FIELD_ASSOCIATION_POINTS ? "point" : "cell";
  return "missing from " + std::to_string(coverage.uncovered()) + " of " +
         std::to_string(coverage.members().size()) + " data sets as " + kind + " array" +
         (coverage.components() > 1 ? " of " + std::to_string(coverage.components()) + " components" : "") + " (" +
         uncoveredList(coverage) + ")";
}

void colorWarnings(const Drawable& d, std::vector<std::string>& out) {
  const BaseAttributes* base = d.hasBaseAttributes();
  if (!base || base->getColorArray().empty() || !d.getDataNode()) return;
  // Point spheres take the colours of their points only.
  const bool pointsOnly = dynamic_cast<const PointSphereDrawable*>(&d) != nullptr;
  const ArrayCoverage coverage(d.getDataNode(), base->getColorArray(), 0, pointsOnly);
  // A data node with no members has nothing to report.
  if (coverage.members().empty()) return;
  const std::string quoted = "'" + base->getColorArray() + "'";
  // A negative association means no member has the array in a usable association, so the whole
  // drawable falls back to its plain colour.
  if (coverage.association() < 0)
    out.push_back("'colorBy' names " + quoted + ", which its data has not as a " +
                  (pointsOnly ? "point" : "point or cell") + " array: it is drawn in its plain colour");
  else if (coverage.uncovered() > 0)
    out.push_back("'colorBy' array " + quoted + " is " + missingFrom(coverage) + ": those are drawn in the plain colour");
}

void glyphWarnings(const VectorSurfaceDrawable& v, std::vector<std::string>& out) {
  if (!v.getDataNode()) return;
  const GlyphAttributes* glyphs = v.hasGlyphAttributes();
  const std::string named = glyphs ? glyphs->getVectorArray() : std::string();
  // With no glyph array named, the data's active point vectors are used; if there are none, the
  // warning below is given.
  const std::string vectors = named.empty() ? ArrayCoverage::activeVectors(v.getDataNode()) : named;
  if (vectors.empty()) {
    out.push_back("its data has no point vectors and no glyph 'vectors' are named: no arrows are drawn");
    return;
  }
  // Glyph vectors must be 3-component point arrays; the true argument restricts the coverage to
  // point data, as for point spheres.
  const ArrayCoverage coverage(v.getDataNode(), vectors, 3, true);
  if (coverage.members().empty()) return;
  if (coverage.association() < 0)
    out.push_back("glyph 'vectors' names '" + vectors +
                  "', which its data has not as a point array of 3 components: no arrows are drawn");
  else if (coverage.uncovered() > 0)
    out.push_back("glyph vectors '" + vectors + "' are " + missingFrom(coverage) + ": those have no arrows");
}

}  // namespace

std::vector<std::string> DrawableWarnings::of(const Drawable& drawable) {
  std::vector<std::string> out;
  const bool surface = dynamic_cast<const SurfaceDrawable*>(&drawable) ||
                       dynamic_cast<const LICDrawable*>(&drawable) ||
                       dynamic_cast<const PointSphereDrawable*>(&drawable);
  const auto* vectors = dynamic_cast<const VectorSurfaceDrawable*>(&drawable);
  if (surface || vectors) colorWarnings(drawable, out);
  if (vectors) glyphWarnings(*vectors, out);
  if (const auto* volume = dynamic_cast<const VolumeDrawable*>(&drawable)) {
    const ImageDataNode* image = volume->getImageDataNode();
    if (image && image->hasCellValuesAtPoints())
      out.push_back("its values are the cell array '" + image->getScalarArrayName() +
                    "', placed at the cell centres: the volume ends half a cell inside the data's bounds");
  }
  // hiddenInHeadset holds only for a VectorSurfaceDrawable with glyph attributes, so the
  // dereferences of vectors and its glyph attributes here reach non-null objects.
  if (hiddenInHeadset(drawable))
    out.push_back("hidden in the headset, which does not show spaced glyphs ('spacing' " +
                  std::to_string(vectors->hasGlyphAttributes()->getSpacing()) + "); 'spacing = 1' shows it");
  return out;
}

// True only for spaced glyphs; any other drawable or glyph mode is shown.
bool DrawableWarnings::hiddenInHeadset(const Drawable& drawable) {
  const auto* v = dynamic_cast<const VectorSurfaceDrawable*>(&drawable);
  const GlyphAttributes* glyphs = v ? v->hasGlyphAttributes() : nullptr;
  return glyphs && glyphs->getSpacingMode() == GlyphAttributes::Spaced;
}

}  // namespace kvg
