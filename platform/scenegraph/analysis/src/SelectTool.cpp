/*
 * Finds the drawable that a 3D ray hits, for selection. pickRay3D gathers candidate props when the
 * caller gives none and hands them to the RayPicker. It records the hit prop in _picked and its
 * distance in hitDistance, and returns the drawable's name.
 */
#include "SelectTool.h"

#include "RayPicker.h"

#include "kvg/DrawableProp.h"
#include "kvg/DrawableScene.h"
#include "kvg/PartBatchProp.h"
#include "kvg/SceneCanvasRenderer.h"

#include <vtkNew.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

namespace kvg {

SelectTool::SelectTool(DrawableScene& scene) : _scene(&scene), _picker(new analysis::RayPicker), _picked(nullptr) {}

SelectTool::SelectTool(DrawableScene* scene) : _scene(scene), _picker(new analysis::RayPicker), _picked(nullptr) {}

SelectTool::~SelectTool() = default;

std::string SelectTool::pickRay3D(SceneCanvasRenderer* renderer, const double tip[3], const double direction[3],
                                  double length, double& hitDistance, double tolerance, vtkPropCollection* candidates) {
  // A null canvas renderer becomes a null VTK renderer, so the call then picks only among the
  // given candidates.
  return pickRay3D(renderer ? renderer->getVTKRenderer() : nullptr, tip, direction, length, hitDistance, tolerance,
                   candidates);
}

std::string SelectTool::pickRay3D(vtkRenderer* renderer, const double tip[3], const double direction[3], double length,
                                  double& hitDistance, double tolerance, vtkPropCollection* candidates) {
  // Cleared first, so a miss or an early return never leaves the previous pick in place.
  _picked = nullptr;
  // Candidates come either from the caller or from the renderer's props, so with neither there is
  // nothing to test.
  if (!renderer && !candidates) return std::string();
  // Without candidates: the drawables the user sees (not the tools' or analysis props), batched
  // parts by their members.
  vtkNew<vtkPropCollection> drawables;
  if (!candidates) {
    std::vector<DrawableProp*> all;
    // Members of part batches are collected individually, so a hit names the part rather than its
    // batch.
    PartBatchProp::collectDrawableProps(renderer->GetViewProps(), all);
    for (DrawableProp* prop : all)
      if (prop->GetVisibility() && prop->GetPickable()) drawables->AddItem(prop);
    candidates = drawables;
  }
  analysis::RayHit hit;
  // On a miss hitDistance is left as the caller passed it.
  if (!_picker->pick(renderer, tip, direction, length, tolerance, candidates, hit)) return std::string();
  _picked = hit.prop;
  hitDistance = hit.distance;
  // A hit on a prop that is not a DrawableProp still sets _picked, but yields an empty name.
  if (auto* drawable = DrawableProp::SafeDownCast(hit.prop)) return drawable->GetDrawableName();
  return std::string();
}

}  // namespace kvg
