/*
 * Rewrites a drawable session in place so the scene suits a headset. Each step collects the
 * session's drawables or attributes of one type with collectAttributes and then hides them,
 * switches a feature off or overwrites a setting. AdaptSceneForVR runs the steps in a fixed order,
 * and the animation step runs only on request. Hiding always goes through hideDrawable, which
 * clears visibility only on drawables that have base attributes. Point sphere drawables are
 * pointed at a "radii" point array, and that array is written into every poly data node of their
 * collection with one configured radius.
 */
#include "VRSceneAdaptation.h"

#include <array>

#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "Configuration.h"
#include "SceneViewSettings.h"
#include "kvg/AnimationAttributes.h"
#include "kvg/BaseAttributes.h"
#include "kvg/BaseCanvasAttributes.h"
#include "kvg/BoundedPlaneAxisAttribute.h"
#include "kvg/CollectionNode.h"
#include "kvg/DrawableWarnings.h"
#include "kvg/GridDrawable.h"
#include "kvg/LICDrawable.h"
#include "kvg/LabelDrawable.h"
#include "kvg/LineAttributes.h"
#include "kvg/PointSphereAttributes.h"
#include "kvg/PointSphereDrawable.h"
#include "kvg/PolyDataNode.h"
#include "kvg/PolyLineDrawable.h"
#include "kvg/RayTraceAttributes.h"
#include "kvg/SceneGridDrawable.h"
#include "kvg/SphereDrawable.h"
#include "kvg/TriadDrawable.h"
#include "kvg/VectorSurfaceDrawable.h"
#include "kvg/WidgetDrawableAttributes.h"

namespace VRSceneAdaptation {

namespace {

// The one name used both for the array fillRadii writes and for the radius data array the sphere
// attributes read, so the two always match.
const char* const kRadiiArray = "radii";

// Hides every drawable of type T in the session; T must convert to kvg::Drawable because each one
// is handed to hideDrawable.
template <class T>
void hideAll(kvg::DrawableSession& session) {
  for (T* drawable : collectAttributes<T>(session)) hideDrawable(drawable);
}

template <class T>
void hideNamed(kvg::DrawableSession& session, const std::string& name) {
  // Exact name match; every drawable of type T carrying that name is hidden, and other types with
  // the same name are left alone.
  for (T* drawable : collectAttributes<T>(session))
    if (drawable->getName() == name) hideDrawable(drawable);
}

// The poly data's "radii" point array as 3 x points doubles, every component r. An array of
// that name holding another type is replaced: the sphere mapper reads doubles.
void fillRadii(vtkPolyData* polyData, double r) {
  vtkPointData* pointData = polyData->GetPointData();
  // SafeDownCast gives null both when no "radii" array exists and when one exists with another
  // type, so both cases take the replacement branch.
  vtkDoubleArray* radii = vtkDoubleArray::SafeDownCast(pointData->GetAbstractArray(kRadiiArray));
  if (!radii) {
    // Drops an existing non-double array of that name so the new one does not sit beside it under
    // the same name.
    pointData->RemoveArray(kRadiiArray);
    auto created = vtkSmartPointer<vtkDoubleArray>::New();
    created->SetName(kRadiiArray);
    pointData->AddArray(created);
    radii = created;
  }
  radii->SetNumberOfComponents(3);
  // Sized to the poly data's current point count, so a poly data whose points changed since the
  // last call gets a matching array.
  radii->SetNumberOfTuples(polyData->GetNumberOfPoints());
  radii->FillValue(r);
  // Marks the array changed so that whatever reads it sees the new values, even when only r
  // differs from the last fill.
  radii->Modified();
}

}  // namespace

// A null drawable, or one without base attributes, is left as it is.
void hideDrawable(kvg::Drawable* drawable) {
  if (!drawable) return;
  if (kvg::BaseAttributes* base = drawable->hasBaseAttributes()) base->setVisibility(false, false);
}

void enforceMinimumLineWidth(kvg::DrawableSession& session) {
  // Widths at or below 2 become 2; for example 1.0 becomes 2.0 and 3.5 is kept.
  for (kvg::LineAttributes* line : collectAttributes<kvg::LineAttributes>(session))
    if (line->getLineWidth() <= 2.0) line->setLineWidth(2.0);
}

void hideTriads(kvg::DrawableSession& session) { hideAll<kvg::TriadDrawable>(session); }

void hideBoundedPlaneAxes(kvg::DrawableSession& session) {
  // Only the axis display is turned off; the drawables holding these attributes stay visible.
  for (kvg::BoundedPlaneAxisAttribute* axis : collectAttributes<kvg::BoundedPlaneAxisAttribute>(session))
    axis->setShowAxis(false);
}

void hidePickLine(kvg::DrawableSession& session) {
  // The pick line and its two end spheres are found by name, and each is hidden separately.
  hideNamed<kvg::PolyLineDrawable>(session, "PickLine");
  hideNamed<kvg::SphereDrawable>(session, "PickLineStart");
  hideNamed<kvg::SphereDrawable>(session, "PickLineEnd");
}

void hideGridAxes(kvg::DrawableSession& session) {
  // Only the grid's axes are hidden; the grid itself keeps its visibility.
  for (kvg::GridDrawable* grid : collectAttributes<kvg::GridDrawable>(session)) grid->setShowAxis(false);
}

void resetTransparencyMode(kvg::DrawableSession& session) {
  for (kvg::BaseCanvasAttributes* canvas : collectAttributes<kvg::BaseCanvasAttributes>(session))
    canvas->setTranparencyMode(0);
}

void hideSpacedGlyphSurfaces(kvg::DrawableSession& session) {
  // The same test as the drawable's warning that says so.
  for (kvg::VectorSurfaceDrawable* surface : collectAttributes<kvg::VectorSurfaceDrawable>(session))
    if (kvg::DrawableWarnings::hiddenInHeadset(*surface)) hideDrawable(surface);
}

// The radius comes from "defaultPointRadius" (default 0.005) and is the same for every point of
// every point sphere drawable.
void applyPointRadii(kvg::DrawableSession& session) {
  const double r = GetConfigReal("defaultPointRadius", 0.005);
  for (kvg::PointSphereDrawable* drawable : collectAttributes<kvg::PointSphereDrawable>(session)) {
    if (!drawable) continue;
    // Switches each drawable to radius option 1 and style 0 and resets its radius range, so the
    // per-point array written below is what sets the size.
    if (kvg::PointSphereAttributes* spheres = drawable->getPointSphereAttributes()) {
      spheres->setPointRadiusOption(1);
      spheres->setPointStyle(0);
      spheres->setRadiusRangeParams(0.0, 0.0, -1.0, -1.0);
      if (spheres->getRadiusDataArray() != kRadiiArray) spheres->setRadiusDataArray(kRadiiArray);
    }
    // A drawable whose data node is not a collection keeps the attribute changes above but gets no
    // radii array.
    const auto* collection = drawable->getDataNode().tryCast<kvg::CollectionNode>();
    if (!collection) continue;
    kvg::CollectionNode::Iterator it(*collection);
    // Only poly data nodes reached by the traversal are filled; nodes of other kinds are skipped.
    while (it.traverse()) {
      const kvg::Ptr<kvg::Node> node = it.getNode();
      if (const auto* polyDataNode = node.tryCast<kvg::PolyDataNode>()) fillRadii(polyDataNode->getPolyData(), r);
    }
  }
}

void disableAdvancedRendering(kvg::DrawableSession& session) {
  for (kvg::BaseAttributes* base : collectAttributes<kvg::BaseAttributes>(session))
    base->setAdvancedRenderingEnabled(false);
  // Both switches are cleared: the base attributes' advanced rendering and every ray trace
  // attribute.
  for (kvg::RayTraceAttributes* rayTrace : collectAttributes<kvg::RayTraceAttributes>(session))
    rayTrace->setEnabled(false);
}

void applyHighlighting(kvg::DrawableSession& session) {
  for (kvg::BaseAttributes* base : collectAttributes<kvg::BaseAttributes>(session)) {
    // Only highlighted drawables change, and clearing the flag means a second run leaves them
    // alone.
    if (!base->getHighlightEnabled()) continue;
    // Runs after the hiding steps above, so a highlighted drawable's visibility follows
    // "showColorsForHighlighting" (default false) even if an earlier step hid it.
    base->setVisibility(GetConfigBool("showColorsForHighlighting", false), false);
    base->setHighlightEnabled(false);
  }
  // Labels are hidden whether or not anything was highlighted.
  hideAll<kvg::LabelDrawable>(session);
}

void hideSceneGrids(kvg::DrawableSession& session) { hideAll<kvg::SceneGridDrawable>(session); }

void refreshLicDrawables(kvg::DrawableSession& session) {
  for (kvg::LICDrawable* lic : collectAttributes<kvg::LICDrawable>(session)) {
    // Only LIC drawables fed from a collection node are touched; their data node is cleared and
    // the drawable is marked modified.
    if (!lic->getDataNode().tryCast<kvg::CollectionNode>()) continue;
    lic->setDataNode(nullptr);
    lic->modified();
  }
}

void applyWidgetColors(kvg::DrawableSession& session, const SceneViewSettings& settings) {
  for (kvg::WidgetDrawableAttributes* widget : collectAttributes<kvg::WidgetDrawableAttributes>(session)) {
    widget->setSnappingAngle(settings.snappingAngle);
    // Read again for each widget, but every widget gets the same configured colours and the
    // snapping angle from the settings.
    const std::array<double, 3> highlight =
        GetConfigVector3("widgetHighlightColor", std::array<double, 3>{0.79, 0.14, 0.57});
    widget->setWidgetHighlightColor(highlight.data());
    const std::array<double, 3> normal = GetConfigVector3("widgetDefaultColor", std::array<double, 3>{0.39, 0.1, 0.37});
    widget->setWidgetDefaultColor(normal.data());
  }
}

void disableAnimations(kvg::DrawableSession& session) {
  for (kvg::AnimationAttributes* animation : collectAttributes<kvg::AnimationAttributes>(session))
    animation->setAnimationEnabled(false);
}

void AdaptSceneForVR(kvg::DrawableSession& session, const SceneViewSettings& settings, bool disableAnimation) {
  enforceMinimumLineWidth(session);
  hideTriads(session);
  hideBoundedPlaneAxes(session);
  hidePickLine(session);
  hideGridAxes(session);
  resetTransparencyMode(session);
  hideSpacedGlyphSurfaces(session);
  applyPointRadii(session);
  disableAdvancedRendering(session);
  applyHighlighting(session);
  hideSceneGrids(session);
  refreshLicDrawables(session);
  applyWidgetColors(session, settings);
  // Animations stay enabled unless the caller asks for them to be switched off.
  if (disableAnimation) disableAnimations(session);
}

}  // namespace VRSceneAdaptation
