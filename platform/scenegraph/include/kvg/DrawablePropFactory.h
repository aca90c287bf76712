#pragma once
// Builds the VTK prop of a drawable, by drawable class. Every drawable class of the scene
// graph has a builder except VolumeDrawable, which the volume-rendering service draws; a
// service may install builders of its own. Builders run on the updating thread; they build
// the whole pipeline and update it (the render thread's pipeline may be frozen).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <vtkLookupTable.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPlaneCollection.h>
#include <vtkProp.h>
#include <vtkSmartPointer.h>

namespace kvg {

class Drawable;
class DrawableProp;
class DrawableScene;

struct DrawablePropContext {
  DrawableScene& scene;
  // The model renderer's clip planes, for the mappers; never null.
  vtkPlaneCollection* clippingPlanes;
  // Where props that are never drawn (a part batch's members) share the mapper of a geometry
  // they share (a point part's sphere): a mapper costs tens of KB, thousands of parts would hold
  // one each. The owner's alone, touched on its thread; null gives every prop a mapper of its own.
  std::map<vtkPolyData*, vtkSmartPointer<vtkPolyDataMapper>>* sharedMappers = nullptr;
};

class DrawablePropFactory {
 public:
  // Returns the prop, or null when the drawable has nothing to show.
  using Builder = std::function<vtkSmartPointer<vtkProp>(Drawable& drawable, const DrawablePropContext& context)>;

  // Replaces the builder of the class; an empty builder removes it.
  static void setBuilder(const std::string& drawableClassName, Builder builder);
  static Builder getBuilder(const std::string& drawableClassName);
  // Builds with the builder of the drawable's class; null when there is none.
  static vtkSmartPointer<vtkProp> build(Drawable& drawable, const DrawablePropContext& context);

  // The 256-entry table of a named colour map: "rainbow" (blue through cyan, green, yellow to
  // red; also for unknown names), "coolwarm" or "grey"; its range is left to the caller. The
  // analysis colours volumes through the same maps.
  static vtkSmartPointer<vtkLookupTable> makeColorMap(const std::string& name);

  // Applies what may change between builds without new geometry: visibility, colour and
  // highlight, opacity, line width, advanced rendering. Called at every scene update.
  static void applyAttributes(DrawableProp& prop, const Drawable& drawable);

  // The resolutions (facets around the equator) a point part's sphere is built at, coarsest
  // first; a part's own prop has the finest, a batch draws the coarsest that still looks round.
  // Not 4: its facets are within a pixel, but that octahedron covers two thirds of the sphere's
  // disc and its normals, spread over so few facets, shade most of it dark (small parts showed
  // as fewer, darker dots than the finest sphere drew); 8 draws as the finest does.
  static const std::vector<int> PointPartResolutions;
  // The shared sphere of a point part of that radius about the origin at one of those
  // resolutions; never to be changed. Any thread, but the first call for a radius and resolution
  // runs a pipeline, which puts out nothing when it runs inside a drawing on the render thread:
  // make that call before (PartBatchProp does on the thread that updates the scene).
  static vtkPolyData* pointPartSphere(double radius, int resolution);
};

}  // namespace kvg
