/*
 * Turns a scene record's property blocks (canvas, camera and the frame's named drawables) into a
 * SceneCanvas node with its camera, clip planes and drawables, and hands it to the renderer node
 * stream under the canvas key. Each drawable block is dispatched by its 'type' to a reader in a
 * static table; the reader builds the drawable, loads its data through SceneDataLoader and reads
 * its own attribute blocks, and build then reads the attribute blocks every type shares. Each
 * block's validation errors go to its SceneBlock, from which build copies them into _error,
 * stopping at the first one. Volumes and plane sections naming a 'source' are collected in a
 * BuildState while reading and linked only once every drawable is read. Image data holding cell
 * arrays only is moved to its cell centres for volumes, both when building and when inlining frame
 * data.
 */
#include "kvg/SceneRecordBuilder.h"

#include <functional>
#include <map>

#include <vtkCellData.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>

#include "SceneBlock.h"
#include "SceneDataLoader.h"
#include "kvg/AnimationAttributes.h"
#include "kvg/CollectionNode.h"
#include "kvg/GridDrawable.h"
#include "kvg/LICDrawable.h"
#include "kvg/LabelDrawable.h"
#include "kvg/PartDrawable.h"
#include "kvg/Plane.h"
#include "kvg/PointSphereDrawable.h"
#include "kvg/PolyLineDrawable.h"
#include "kvg/SceneCanvas.h"
#include "kvg/SceneGridDrawable.h"
#include "kvg/SphereDrawable.h"
#include "kvg/SurfaceDrawable.h"
#include "kvg/TriadDrawable.h"
#include "kvg/VectorSurfaceDrawable.h"
#include "kvg/VolumeDrawable.h"

namespace kvg {

namespace {

// Reads an optional colour and checks that each of its three components lies in [0, 1]; a value
// left at its default goes through the same check. For example (1.2, 0, 0) is rejected, while (1,
// 0.5, 0) passes.
bool readColor(SceneBlock& b, const char* key, Vec3& out) {
  if (!b.getVec3(key, out)) return false;
  // The failure is recorded on the block, so the caller's error() reports this message with the
  // block's context.
  for (double c : out)
    if (c < 0.0 || c > 1.0) return b.fail(std::string("'") + key + "' must hold numbers from 0 to 1");
  return true;
}

// Applies a canvas block to the given canvas and fails on the first bad entry, leaving its message
// in error. Only the entries listed in the only() call are accepted; every one is optional.
// checkCanvas runs this same code on a throwaway canvas, so a block it accepts is read the same
// way by build.
bool readCanvas(const Properties& block, SceneCanvas& canvas, std::string& error) {
  SceneBlock b(block, "canvas");
  std::string key, title, transparency;
  Vec3 background{0, 0, 0};
  Properties backdrop, clipPlanes;
  // All entries are read up front, so a wrongly typed entry fails before anything is set on the
  // canvas; the later checks (backdrop contents, transparency names, clip planes) may fail after
  // some setters have already run.
  if (!b.only({"key", "title", "background", "backdrop", "transparencyMode", "clipPlanes"}) ||
      !b.getString("key", key) || !b.getString("title", title) || !readColor(b, "background", background) ||
      !b.getBlock("backdrop", backdrop) || !b.getString("transparencyMode", transparency) ||
      !b.getBlock("clipPlanes", clipPlanes)) {
    error = b.error();
    return false;
  }
  canvas.setTitle(title);
  // The background is set only when given, so an absent entry leaves the canvas's own background
  // instead of the black default read into the local.
  if (b.has("background")) canvas.setBackground(background);
  // A backdrop needs both its colours in range. A missing 'bottom' or 'top' keeps black for that
  // end.
  if (b.has("backdrop")) {
    SceneBlock d(backdrop, "canvas backdrop");
    Vec3 bottom{0, 0, 0}, top{0, 0, 0};
    if (!d.only({"bottom", "top"}) || !readColor(d, "bottom", bottom) || !readColor(d, "top", top)) {
      error = d.error();
      return false;
    }
    canvas.setBackdrop(bottom, top);
  }
  // Only the two spellings below are accepted; any other string fails instead of falling back to a
  // default mode.
  if (b.has("transparencyMode")) {
    if (transparency == "sorted") {
      canvas.hasBaseCanvasAttributes()->setTranparencyMode(BaseCanvasAttributes::SortedBlending);
    } else if (transparency == "depthPeeling") {
      canvas.hasBaseCanvasAttributes()->setTranparencyMode(BaseCanvasAttributes::DepthPeeling);
    } else {
      error = "canvas: 'transparencyMode' must be sorted or depthPeeling";
      return false;
    }
  }
  // Each entry of 'clipPlanes' becomes one Plane named by its key. An absent 'clipPlanes' yields
  // an empty block and adds no planes.
  CollectionNode* planes = canvas.hasClipPlanesAttributes()->hasClippingPlanes();
  for (const std::string& name : clipPlanes.names()) {
    if (clipPlanes.typeOf(name) != Properties::Type::Nested) {
      error = "canvas clip plane '" + name + "' must be a block";
      return false;
    }
    Properties planeBlock = clipPlanes.getProperties(name);
    SceneBlock p(planeBlock, "canvas clip plane '" + name + "'");
    Vec3 origin{0, 0, 0}, normal{0, 0, 1};
    // Both 'origin' and 'normal' are required (third argument true), so the defaults above only
    // fill the locals.
    if (!p.only({"origin", "normal"}) || !p.getVec3("origin", origin, true) || !p.getVec3("normal", normal, true)) {
      error = p.error();
      return false;
    }
    // A zero normal defines no plane, so it is rejected. A normal such as (0, 0, 2) is passed on
    // as read.
    if (normal[0] == 0 && normal[1] == 0 && normal[2] == 0) {
      error = "canvas clip plane '" + name + "': 'normal' must not be zero";
      return false;
    }
    Ptr<Plane> plane(new Plane(origin, normal));
    plane->setName(name);
    planes->addNode(plane);
  }
  return true;
}

// Starts from the camera's current values, so the optional 'viewUp' and 'viewAngle' keep them when
// omitted, while 'position' and 'focalPoint' must always be given. Nothing is set until every
// check passes.
bool readCamera(const Properties& block, Camera& camera, std::string& error) {
  SceneBlock b(block, "camera");
  Vec3 position = camera.getPosition(), focal = camera.getFocalPoint(), up = camera.getViewUp();
  double angle = camera.getViewAngle();
  if (!b.only({"position", "focalPoint", "viewUp", "viewAngle"}) || !b.getVec3("position", position, true) ||
      !b.getVec3("focalPoint", focal, true) || !b.getVec3("viewUp", up) || !b.getReal("viewAngle", angle)) {
    error = b.error();
    return false;
  }
  // Equal position and focal point give no view direction.
  if (position == focal) {
    error = "camera: 'position' and 'focalPoint' must differ";
    return false;
  }
  // The bounds are exclusive: 0 and 180 both fail, 30 passes.
  if (angle <= 0.0 || angle >= 180.0) {
    error = "camera: 'viewAngle' must lie between 0 and 180 degrees";
    return false;
  }
  camera.setPosition(position);
  camera.setFocalPoint(focal);
  camera.setViewUp(up);
  camera.setViewAngle(angle);
  return true;
}

// ---- attribute blocks ----

bool readBase(SceneBlock& d, Drawable& drawable) {
  // 'base' may be the string none, which adds no BaseAttributes at all; any other string, or
  // another non-block value, fails.
  if (d.has("base") && !d.isBlock("base")) {
    std::string none;
    if (!d.getString("base", none) || none != "none") return d.fail("'base' must be a block or none");
    return true;
  }
  // When 'base' is absent, every entry falls back to the defaults below and a BaseAttributes node
  // is still added, so each drawable gets one unless it says none.
  Properties block;
  d.getBlock("base", block);
  SceneBlock b(block, "base");
  bool visible = true, highlighted = false, advanced = false;
  Vec3 color{0.8, 0.8, 0.8};
  double opacity = 1.0;
  std::string colorBy, colorMap = "rainbow";
  std::vector<double> range;
  if (!b.only({"visible", "highlighted", "advancedRendering", "color", "opacity", "colorBy", "scalarRange",
               "colorMap"}) ||
      !b.getBool("visible", visible) || !b.getBool("highlighted", highlighted) ||
      !b.getBool("advancedRendering", advanced) || !readColor(b, "color", color) || !b.getReal("opacity", opacity) ||
      !b.getString("colorBy", colorBy) || !b.getReals("scalarRange", range) || !b.getString("colorMap", colorMap))
    return d.fail(b.error());
  if (opacity < 0.0 || opacity > 1.0) return d.fail("base: 'opacity' must lie from 0 to 1");
  // Both bounds must be given and strictly rising: [0, 1] passes, [1, 1] and [2, 1] fail, and so
  // does any NaN, because the test is written as the negation of '>'.
  if (b.has("scalarRange") && (range.size() != 2 || !(range[1] > range[0])))
    return d.fail("base: 'scalarRange' must be two numbers, the first the smaller");
  if (colorMap != "rainbow" && colorMap != "coolwarm" && colorMap != "grey")
    return d.fail("base: 'colorMap' must be rainbow, coolwarm or grey");
  Ptr<BaseAttributes> base(new BaseAttributes);
  // The drawable is made visible or hidden from 'visible'; the second argument is passed as false.
  base->setVisibility(visible, false);
  base->setHighlightEnabled(highlighted);
  base->setAdvancedRenderingEnabled(advanced);
  base->setColor(color);
  base->setOpacity(opacity);
  base->setColorArray(colorBy);
  base->setColorMap(colorMap);
  // Without a valid 'scalarRange' no range is set, leaving the attribute's own range handling in
  // place.
  if (range.size() == 2) base->setScalarRange(range[0], range[1]);
  drawable.addAttributes(base);
  return true;
}

// Reads an optional attribute block with the given entries into a new attribute node.
template <class T>
bool readAttributeBlock(SceneBlock& d, const char* key, Drawable& drawable, std::initializer_list<const char*> allowed,
                        const std::function<bool(SceneBlock&, T&)>& read) {
  // An absent block adds nothing and is not an error. A present one becomes a new T that keeps its
  // own defaults for every entry the read function leaves out.
  if (!d.has(key)) return true;
  Properties block;
  if (!d.getBlock(key, block)) return false;
  SceneBlock b(block, key);
  Ptr<T> attributes(new T);
  // An error recorded on the inner block is re-raised on the drawable's block, so build finds it
  // through d.error(). The node is added only when every entry has been read.
  if (!b.only(allowed) || !read(b, *attributes)) return d.fail(b.error());
  drawable.addAttributes(attributes);
  return true;
}

// Reads the attribute blocks that every drawable type accepts, in a fixed order, stopping at the
// first failure. Build calls it after the type reader, so each reader's only() list must include
// these keys through COMMON, or the type reader would already have rejected them.
bool readCommonAttributes(SceneBlock& d, Drawable& drawable) {
  return readBase(d, drawable) &&
         readAttributeBlock<LineAttributes>(d, "line", drawable, {"width"},
                                            [](SceneBlock& b, LineAttributes& a) {
                                              double w = 1.0;
                                              if (!b.getReal("width", w)) return false;
                                              // Zero or negative widths are rejected; a missing
                                              // width keeps 1.
                                              if (w <= 0.0) return b.fail("'width' must be positive");
                                              a.setLineWidth(w);
                                              return true;
                                            }) &&
         readAttributeBlock<RayTraceAttributes>(d, "rayTrace", drawable, {"enabled"},
                                                [](SceneBlock& b, RayTraceAttributes& a) {
                                                  bool on = true;
                                                  if (!b.getBool("enabled", on)) return false;
                                                  a.setEnabled(on);
                                                  return true;
                                                }) &&
         readAttributeBlock<AnimationAttributes>(d, "animation", drawable, {"enabled", "axis", "speed"},
                                                 [](SceneBlock& b, AnimationAttributes& a) {
                                                   bool on = true;
                                                   // Axis and speed start from the new node's values,
                                                   // so a block giving only 'enabled' keeps the node's
                                                   // own axis and speed.
                                                   Vec3 axis = a.getAxis();
                                                   double speed = a.getSpeed();
                                                   if (!b.getBool("enabled", on) || !b.getVec3("axis", axis) ||
                                                       !b.getReal("speed", speed))
                                                     return false;
                                                   a.setAnimationEnabled(on);
                                                   a.setAxis(axis);
                                                   a.setSpeed(speed);
                                                   return true;
                                                 }) &&
         readAttributeBlock<WidgetDrawableAttributes>(
             d, "widget", drawable, {"snappingAngle", "highlightColor", "defaultColor"},
             [](SceneBlock& b, WidgetDrawableAttributes& a) {
               // Both colours are checked to lie in [0, 1]; the snapping angle is taken as given,
               // with no range check.
               double angle = a.getSnappingAngle();
               Vec3 highlight = a.getWidgetHighlightColor(), normal = a.getWidgetDefaultColor();
               if (!b.getReal("snappingAngle", angle) || !readColor(b, "highlightColor", highlight) ||
                   !readColor(b, "defaultColor", normal))
                 return false;
               a.setSnappingAngle(angle);
               a.setWidgetHighlightColor(highlight);
               a.setWidgetDefaultColor(normal);
               return true;
             });
}

// ---- volumes of cell data ----

// A volume takes its values at the points of its image. Image data holding cell arrays only
// gives them there as the values at the cell centres: an image one point fewer along each axis
// that has cells, half a cell in from the first point, whose point data is the cell data (shared:
// image cells are numbered as the points of that image). Its field is the cell field itself,
// not an average of neighbouring cells; it ends half a cell inside the file's bounds. Null when
// there is nothing to place (point arrays, or no cell arrays); error set when an axis holds a
// single cell, whose centres make no volume.
vtkSmartPointer<vtkImageData> cellCentred(vtkImageData* image, std::string& error) {
  // Cell data is moved only when the image has no point arrays at all. If an image holds both
  // kinds, the point arrays are used and the cell arrays are left where they are.
  vtkCellData* cells = image->GetCellData();
  if (image->GetPointData()->GetNumberOfArrays() > 0 || cells->GetNumberOfArrays() == 0) return nullptr;
  std::string names;
  // The array names are collected only to name them in the error below.
  for (int i = 0; i < cells->GetNumberOfArrays(); ++i)
    if (const char* name = cells->GetArrayName(i)) names += (names.empty() ? "'" : ", '") + std::string(name) + "'";
  int extent[6], dims[3];
  image->GetExtent(extent);
  double first[3];
  for (int a = 0; a < 3; ++a) {
    const int points = extent[2 * a + 1] - extent[2 * a] + 1;
    // Along each axis the extent gives a point count; the cell count is one less. Example: extent
    // 0 to 10 gives 11 points, so 10 cell centres starting at index 0.5. A flat axis (1 point, no
    // cells) keeps 1 point at its own index. Two points mean one cell, whose single centre cannot
    // span a volume, so that case fails.
    if (points == 2) {
      error = "the volume data holds cell arrays only (" + names +
              "), whose values lie at the cell centres, and with a single cell along an axis those make no volume";
      return nullptr;
    }
    dims[a] = points > 1 ? points - 1 : 1;
    first[a] = extent[2 * a] + (points > 1 ? 0.5 : 0.0);
  }
  double origin[3];
  // Converting the continuous index to a physical point applies the image's origin, spacing and
  // direction. Example: origin 0 and spacing 2 with extent 0 to 10 give an origin of 1; ten points
  // at spacing 2 end at 19, half a cell inside the original 20.
  image->TransformContinuousIndexToPhysicalPoint(first, origin);
  auto centred = vtkSmartPointer<vtkImageData>::New();
  centred->SetDimensions(dims);
  centred->SetOrigin(origin);
  // Cell centres lie one cell apart, so the spacing and direction of the original image carry over
  // unchanged.
  centred->SetSpacing(image->GetSpacing());
  centred->SetDirectionMatrix(image->GetDirectionMatrix());
  // The cell arrays become the point arrays of the new image; a shallow copy shares the arrays
  // rather than duplicating their values.
  centred->GetPointData()->ShallowCopy(cells);
  return centred;
}

// The volume's image node: the node read, or for cell data only a new node of the values at
// the cell centres (the node read may also serve other drawables as it is). Null with error set
// when the cell data makes no volume.
Ptr<ImageDataNode> volumeImage(const Ptr<Object>& data, std::string& error) {
  // When the data is not an image node, the null result comes back with error untouched.
  Ptr<ImageDataNode> read(data.tryCast<ImageDataNode>());
  if (!read) return read;
  vtkSmartPointer<vtkImageData> centred = cellCentred(read->getImageData(), error);
  // A null result with no error means there was nothing to move (point arrays present, or no cell
  // arrays), so the node read is used as it is. With an error set, the null node reports the
  // failure.
  if (!centred) return error.empty() ? read : Ptr<ImageDataNode>();
  Ptr<ImageDataNode> node(new ImageDataNode(centred));
  // Marks the new node so later code can tell that its point values are cell values moved to the
  // centres.
  node->setCellValuesAtPoints(true);
  return node;
}

// ---- drawable types ----

struct BuildState {
  // The data loader is shared by every reader for this build; readData loads through it.
  SceneDataLoader& loader;
  // Filled by the Volume reader only after a volume passes every check; build looks up plane
  // section sources here after all drawables are read.
  std::map<std::string, Ptr<VolumeDrawable>> volumes;  // by block name
  // Plane sections that named a 'source', with that name. They are resolved after the drawable
  // loop, so a section may name a volume declared later in the frame.
  std::vector<std::pair<Ptr<PartDrawable>, std::string>> sectionSources;
};

bool readData(SceneBlock& d, Drawable& drawable, BuildState& state, SceneDataLoader::Need need, bool required) {
  // A missing 'data' fails only for drawables that require it; otherwise the drawable is left
  // without a data node.
  if (!d.has("data")) return required ? d.fail("'data' is missing") : true;
  std::string error;
  Ptr<Node> data = state.loader.load(d.properties(), "data", need, error);
  if (!data) return d.fail(error);
  // The data sets of a file list carry their file names, by which warnings name them.
  CollectionNode* list = data.tryCast<CollectionNode>();
  // Naming applies only when 'data' was given as a list of file names. Members are paired with
  // names by index, up to the shorter of the two lengths, and null members are skipped.
  if (list && d.properties().typeOf("data") == Properties::Type::StringList) {
    std::vector<std::string> files;
    d.properties().get("data", files);
    for (size_t i = 0; i < list->getNumberOfNodes() && i < files.size(); ++i)
      if (Node* member = list->getNode(i).get()) member->setName(files[i]);
  }
  drawable.setDataNode(data);
  return true;
}

using TypeReader = std::function<Ptr<Drawable>(SceneBlock&, BuildState&, const std::string& blockName)>;

// Keys accepted by every drawable type: 'type' and 'name' are read by build, and the rest by
// readCommonAttributes.
#define COMMON "type", "name", "base", "line", "rayTrace", "animation", "widget"

// Surface and LIC accept the same entries and both require data of any kind, so they share this
// reader.
Ptr<Drawable> readSurfaceLike(SceneBlock& d, BuildState& s, Ptr<Drawable> drawable) {
  if (!d.only({COMMON, "data"}) || !readData(d, *drawable, s, SceneDataLoader::AnyData, true)) return nullptr;
  return drawable;
}

// Built once as a function-local static, so the same readers serve every build. Because it is a
// std::map, its keys, and so getDrawableTypes, come out in sorted order.
const std::map<std::string, TypeReader>& typeReaders() {
  static const std::map<std::string, TypeReader> readers = {
      {"Surface", [](SceneBlock& d, BuildState& s, const std::string&) {
         return readSurfaceLike(d, s, Ptr<Drawable>(new SurfaceDrawable));
       }},
      {"LIC", [](SceneBlock& d, BuildState& s, const std::string&) {
         return readSurfaceLike(d, s, Ptr<Drawable>(new LICDrawable));
       }},
      {"VectorSurface",
       [](SceneBlock& d, BuildState& s, const std::string&) -> Ptr<Drawable> {
         Ptr<VectorSurfaceDrawable> v(new VectorSurfaceDrawable);
         if (!d.only({COMMON, "data", "glyph"}) || !readData(d, *v, s, SceneDataLoader::AnyData, true) ||
             !readAttributeBlock<GlyphAttributes>(d, "glyph", *v, {"vectors", "scale", "spacing"},
                                                  [](SceneBlock& b, GlyphAttributes& g) {
                                                    std::string vectors;
                                                    double scale = g.getScaleFactor();
                                                    int spacing = 1;
                                                    if (!b.getString("vectors", vectors) || !b.getReal("scale", scale) ||
                                                        !b.getInt("spacing", spacing))
                                                      return false;
                                                    // Spacing 1 draws a glyph at every point; for
                                                    // example spacing 3 switches to the spaced mode with
                                                    // a spacing of 3. Zero or negative spacing is
                                                    // rejected.
                                                    if (spacing < 1) return b.fail("'spacing' must be at least 1");
                                                    g.setVectorArray(vectors);
                                                    g.setScaleFactor(scale);
                                                    g.setSpacing(spacing);
                                                    g.setSpacingMode(spacing > 1 ? GlyphAttributes::Spaced
                                                                                 : GlyphAttributes::EveryPoint);
                                                    return true;
                                                  }))
           return nullptr;
         return v;
       }},
      {"PointSphere",
       [](SceneBlock& d, BuildState& s, const std::string&) -> Ptr<Drawable> {
         Ptr<PointSphereDrawable> p(new PointSphereDrawable);
         if (!d.only({COMMON, "data", "pointSphere"}) || !readData(d, *p, s, SceneDataLoader::AnyData, true) ||
             !readAttributeBlock<PointSphereAttributes>(
                 d, "pointSphere", *p, {"radius", "radiusArray", "radiusRange", "style"},
                 [](SceneBlock& b, PointSphereAttributes& a) {
                   double radius = a.getRadius();
                   std::string array, style = "spheres";
                   std::vector<double> range;
                   if (!b.getReal("radius", radius) || !b.getString("radiusArray", array) ||
                       !b.getReals("radiusRange", range) || !b.getString("style", style))
                     return false;
                   if (radius <= 0.0) return b.fail("'radius' must be positive");
                   // The four numbers are the data minimum and maximum and the radius minimum and
                   // maximum, in that order; any other count fails when the entry is given.
                   if (b.has("radiusRange") && range.size() != 4)
                     return b.fail("'radiusRange' must be 4 numbers: data min, data max, radius min, radius max");
                   if (style != "spheres" && style != "points") return b.fail("'style' must be spheres or points");
                   a.setRadius(radius);
                   a.setRadiusDataArray(array);
                   // Naming a radius array switches from a constant radius to radii taken from
                   // that array; an empty name keeps the constant radius.
                   a.setPointRadiusOption(array.empty() ? PointSphereAttributes::ConstantRadius
                                                        : PointSphereAttributes::RadiusFromDataArray);
                   if (range.size() == 4) a.setRadiusRangeParams(range[0], range[1], range[2], range[3]);
                   a.setPointStyle(style == "points" ? PointSphereAttributes::FlatPoints
                                                     : PointSphereAttributes::Spheres);
                   return true;
                 }))
           return nullptr;
         return p;
       }},
      {"PolyLine",
       [](SceneBlock& d, BuildState&, const std::string&) -> Ptr<Drawable> {
         Ptr<PolyLineDrawable> l(new PolyLineDrawable);
         std::vector<double> points;
         // 'points' is required; the values are passed to the polyline as one flat list of
         // numbers.
         if (!d.only({COMMON, "points"}) || !d.getReals("points", points, true, 3, 6)) return nullptr;
         l->setPoints(points);
         return l;
       }},
      {"Sphere",
       [](SceneBlock& d, BuildState&, const std::string&) -> Ptr<Drawable> {
         Ptr<SphereDrawable> sphere(new SphereDrawable);
         Vec3 center{0, 0, 0};
         double radius = sphere->getRadius();
         if (!d.only({COMMON, "center", "radius"}) || !d.getVec3("center", center, true) ||
             !d.getReal("radius", radius, true))
           return nullptr;
         // The comma expression records the failure on d and then returns null; build reads the
         // message back through d.error().
         if (radius <= 0) return d.fail("'radius' must be positive"), nullptr;
         sphere->setCenter(center);
         sphere->setRadius(radius);
         return sphere;
       }},
      {"Triad",
       [](SceneBlock& d, BuildState&, const std::string&) -> Ptr<Drawable> {
         if (!d.only({COMMON})) return nullptr;
         return Ptr<Drawable>(new TriadDrawable);
       }},
      {"Grid",
       [](SceneBlock& d, BuildState&, const std::string&) -> Ptr<Drawable> {
         Ptr<GridDrawable> g(new GridDrawable);
         Vec3 origin = g->getOrigin(), a1 = g->getAxis1(), a2 = g->getAxis2();
         std::vector<double> divisions{10, 10};
         bool showAxis = true;
         if (!d.only({COMMON, "origin", "axis1", "axis2", "divisions", "showAxis"}) || !d.getVec3("origin", origin) ||
             !d.getVec3("axis1", a1) || !d.getVec3("axis2", a2) || !d.getReals("divisions", divisions) ||
             !d.getBool("showAxis", showAxis))
           return nullptr;
         // The divisions are read as reals, checked against 1 to 1000, and then cast with int().
         // Example: [10, 20] passes; [0, 5] and [10] fail.
         if (divisions.size() != 2 || divisions[0] < 1 || divisions[1] < 1 || divisions[0] > 1000 ||
             divisions[1] > 1000)
           return d.fail("'divisions' must be two whole numbers from 1 to 1000"), nullptr;
         g->setOrigin(origin);
         g->setAxis1(a1);
         g->setAxis2(a2);
         g->setDivisions(int(divisions[0]), int(divisions[1]));
         g->setShowAxis(showAxis);
         return g;
       }},
      {"SceneGrid",
       [](SceneBlock& d, BuildState&, const std::string&) -> Ptr<Drawable> {
         Ptr<SceneGridDrawable> g(new SceneGridDrawable);
         Vec3 center = g->getCenter();
         double size = g->getSize();
         int divisions = g->getDivisions();
         if (!d.only({COMMON, "center", "size", "divisions"}) || !d.getVec3("center", center) ||
             !d.getReal("size", size) || !d.getInt("divisions", divisions))
           return nullptr;
         // The size must be positive and the division count must lie in 1 to 1000.
         if (size <= 0 || divisions < 1 || divisions > 1000)
           return d.fail("'size' must be positive and 'divisions' from 1 to 1000"), nullptr;
         g->setCenter(center);
         g->setSize(size);
         g->setDivisions(divisions);
         return g;
       }},
      {"Label",
       [](SceneBlock& d, BuildState&, const std::string&) -> Ptr<Drawable> {
         Ptr<LabelDrawable> l(new LabelDrawable);
         std::string text;
         Vec3 position{0, 0, 0};
         double height = l->getHeight();
         if (!d.only({COMMON, "text", "position", "height"}) || !d.getString("text", text, true) ||
             !d.getVec3("position", position) || !d.getReal("height", height))
           return nullptr;
         // A zero or negative text height is rejected; a missing height keeps the label's own
         // value.
         if (height <= 0) return d.fail("'height' must be positive"), nullptr;
         l->setText(text);
         l->setPosition(position);
         l->setHeight(height);
         return l;
       }},
      {"Volume",
       [](SceneBlock& d, BuildState& s, const std::string& blockName) -> Ptr<Drawable> {
         Ptr<VolumeDrawable> v(new VolumeDrawable);
         std::string scalars, vectors;
         if (!d.only({COMMON, "data", "scalars", "vectors", "volumeRendering", "isoSurface"}) ||
             !readData(d, *v, s, SceneDataLoader::ImageData, true) || !d.getString("scalars", scalars) ||
             !d.getString("vectors", vectors))
           return nullptr;
         std::string error;
         Ptr<ImageDataNode> volume = volumeImage(v->getDataNode(), error);
         if (!volume) return d.fail(error), nullptr;
         v->setDataNode(volume);
         ImageDataNode* image = v->getImageDataNode();
         // The image node reports whether it holds the named array; an unknown scalar or vector
         // name fails here with that name.
         if (!scalars.empty() && !image->setScalarArrayName(scalars))
           return d.fail("the volume data has no point array '" + scalars + "'"), nullptr;
         if (!vectors.empty() && !image->setVectorArrayName(vectors))
           return d.fail("the volume data has no 3-component point array '" + vectors + "'"), nullptr;
         // When neither 'scalars' nor the data itself names a scalar field, there is nothing to
         // render. The message lists the point arrays so the block can name one.
         if (image->getScalarArrayName().empty()) {
           std::string arrays;
           vtkPointData* values = image->getImageData()->GetPointData();
           for (int i = 0; i < values->GetNumberOfArrays(); ++i)
             if (const char* name = values->GetArrayName(i)) arrays += (arrays.empty() ? "'" : ", '") + std::string(name) + "'";
           return d.fail(arrays.empty() ? "the volume data has no scalar field: it holds no point or cell arrays"
                                        : "the volume data marks none of its arrays (" + arrays +
                                              ") as its scalar field: name one with 'scalars'"),
                  nullptr;
         }
         // Saved as the default field for the iso-surface block, which captures it and the image
         // by reference.
         const std::string field = image->getScalarArrayName();
         if (!readAttributeBlock<VolumeRenderingAttributes>(d, "volumeRendering", *v, {"mode", "opacity", "colorMap"},
                                                            [](SceneBlock& b, VolumeRenderingAttributes& a) {
                                                              // The mode defaults to direct; the colour map and
                                                              // opacity start from the node's values.
                                                              std::string mode = "direct", map = a.getColorMap();
                                                              double opacity = a.getOpacity();
                                                              if (!b.getString("mode", mode) ||
                                                                  !b.getReal("opacity", opacity) ||
                                                                  !b.getString("colorMap", map))
                                                                return false;
                                                              if (mode != "direct" && mode != "isoSurfaces")
                                                                return b.fail("'mode' must be direct or isoSurfaces");
                                                              if (opacity < 0 || opacity > 1)
                                                                return b.fail("'opacity' must lie from 0 to 1");
                                                              a.setRenderingMode(
                                                                  mode == "isoSurfaces"
                                                                      ? VolumeRenderingAttributes::IsoSurfaces
                                                                      : VolumeRenderingAttributes::DirectVolume);
                                                              a.setOpacity(opacity);
                                                              a.setColorMap(map);
                                                              return true;
                                                            }) ||
             !readAttributeBlock<IsoSurfaceAttributes>(d, "isoSurface", *v, {"field", "values"},
                                                       [&](SceneBlock& b, IsoSurfaceAttributes& a) {
                                                         // Without a 'field' the iso-surfaces use the
                                                         // volume's scalar field. The iso values are
                                                         // required, and the field must be a point array of
                                                         // the image actually used.
                                                         std::string f = field;
                                                         std::vector<double> values;
                                                         if (!b.getString("field", f) ||
                                                             !b.getReals("values", values, true))
                                                           return false;
                                                         if (!image->getImageData()->GetPointData()->GetArray(f.c_str()))
                                                           return b.fail("the volume data has no point array '" + f +
                                                                         "'");
                                                         a.setFieldName(f);
                                                         a.setIsoValues(values);
                                                         return true;
                                                       }))
           return nullptr;
         // Registered under the block's name, not the node name, because a plane section's
         // 'source' refers to the block name.
         s.volumes[blockName] = v;
         return v;
       }},
      {"Part",
       [](SceneBlock& d, BuildState& s, const std::string&) -> Ptr<Drawable> {
         // A Part is a point, a line, a plane section or a plane probe. Which position entries it
         // needs depends on that kind, so they are read only after the kind is known.
         Ptr<PartDrawable> p(new PartDrawable);
         std::string kind, source;
         std::vector<std::string> highlightedBy;
         Vec3 position{0, 0, 0}, point1{0, 0, 0}, point2{0, 0, 0}, origin{0, 0, 0}, normal{0, 0, 1};
         double size = p->getSize();
         if (!d.only({COMMON, "part", "position", "point1", "point2", "origin", "normal", "size", "source",
                      "planeAxis", "highlightedBy"}) ||
             !d.getString("part", kind, true) || !d.getReal("size", size) || !d.getString("source", source) ||
             !d.getStrings("highlightedBy", highlightedBy))
           return nullptr;
         p->setHighlightedBy(highlightedBy);
         // Each kind is accepted both in the spaced form and in the spelling of its enum value.
         static const std::map<std::string, int> kinds = {
             {"point", PartDrawable::PointPart},           {"PointPart", PartDrawable::PointPart},
             {"line", PartDrawable::LinePart},             {"LinePart", PartDrawable::LinePart},
             {"plane section", PartDrawable::PlaneSection}, {"PlaneSection", PartDrawable::PlaneSection},
             {"plane probe", PartDrawable::PlaneProbePart}, {"PlaneProbePart", PartDrawable::PlaneProbePart}};
         auto found = kinds.find(kind);
         if (found == kinds.end())
           return d.fail("'part' must be point, line, plane section or plane probe"), nullptr;
         const int type = found->second;
         if (size <= 0) return d.fail("'size' must be positive"), nullptr;
         p->setPartType(type);
         p->setSize(size);
         // Only the entries for the chosen kind are read; the others stay at zero even if given,
         // since only() has already accepted all of them.
         bool ok = true;
         switch (type) {
           case PartDrawable::PointPart:
             ok = d.getVec3("position", position, true);
             p->setP0(position);
             break;
           case PartDrawable::LinePart:
             ok = d.getVec3("point1", point1, true) && d.getVec3("point2", point2, true);
             p->setP0(point1);
             p->setP1(point2);
             break;
           case PartDrawable::PlaneSection:
             ok = d.getVec3("origin", origin, true) && d.getVec3("normal", normal, true);
             // The assignment from d.fail both records the message and leaves ok false, as the
             // check below relies on.
             if (ok && normal[0] == 0 && normal[1] == 0 && normal[2] == 0) ok = d.fail("'normal' must not be zero");
             p->setP0(origin);
             p->setP1(normal);
             // Only plane sections keep a source; build later gives them the data node of the
             // volume with that block name.
             if (!source.empty()) s.sectionSources.emplace_back(p, source);
             break;
           // The kinds map leaves only the plane probe here: it needs two points and an origin.
           default:
             ok = d.getVec3("point1", point1, true) && d.getVec3("point2", point2, true) &&
                  d.getVec3("origin", origin, true);
             p->setP0(point1);
             p->setP1(point2);
             p->setP2(origin);
         }
         if (!ok) return nullptr;
         // A 'source' on any other kind is rejected after its positions are read.
         if (!source.empty() && type != PartDrawable::PlaneSection)
           return d.fail("only a plane section takes a 'source'"), nullptr;
         if (!readAttributeBlock<BoundedPlaneAxisAttribute>(d, "planeAxis", *p, {"showAxis"},
                                                            [](SceneBlock& b, BoundedPlaneAxisAttribute& a) {
                                                              bool show = true;
                                                              if (!b.getBool("showAxis", show)) return false;
                                                              a.setShowAxis(show);
                                                              return true;
                                                            }))
           return nullptr;
         return p;
       }},
  };
  return readers;
}

#undef COMMON

}  // namespace

// Stores the stream that receives the finished canvas, the directory that relative data paths are
// loaded against, and the shared-files pointer handed to each build's loader.
SceneRecordBuilder::SceneRecordBuilder(RendererNodeStream& stream, const std::string& baseDirectory,
                                       SharedDataFiles* shared)
    : _stream(stream), _baseDirectory(baseDirectory), _shared(shared) {}

SceneRecordBuilder::~SceneRecordBuilder() = default;

// Lists the keys of the reader table once and keeps the list for every later call; build uses it
// to name the known types when a type is unknown.
const std::vector<std::string>& SceneRecordBuilder::getDrawableTypes() {
  static const std::vector<std::string> types = [] {
    std::vector<std::string> t;
    for (const auto& e : typeReaders()) t.push_back(e.first);
    return t;
  }();
  return types;
}

// Validates a canvas block by applying it to a throwaway canvas; nothing is added to the stream.
bool SceneRecordBuilder::checkCanvas(const Properties& canvas, std::string& error) {
  SceneCanvas scratch;
  return readCanvas(canvas, scratch, error);
}

bool SceneRecordBuilder::checkCamera(const Properties& camera, std::string& error) {
  // An empty camera block is accepted, matching build, which then sets no camera.
  if (camera.empty()) return true;
  Camera scratch;
  return readCamera(camera, scratch, error);
}

// Takes the canvas key, canvas, camera and frame content from one record and builds them.
bool SceneRecordBuilder::buildRecord(const Properties& record) {
  return build(record.getString("CanvasKey"), record.getProperties("Canvas"), record.getProperties("Camera"),
               record.getProperties("FrameContent"));
}

// Copies a frame and replaces the file-named data of each drawable with its inline form, loading
// against the given directory. Drawables whose data is absent or already of another kind are
// copied as they are. It stops at the first drawable whose data cannot be loaded, with its name
// prefixed to the error.
bool SceneRecordBuilder::inlineFrameData(const Properties& frame, const std::string& baseDirectory, Properties& out,
                                         std::string& error) {
  out = frame;
  const Properties drawables = frame.getProperties("drawables");
  Properties inlined;
  SceneDataLoader loader(baseDirectory);
  for (const std::string& name : drawables.names()) {
    Properties drawable = drawables.getProperties(name);
    const Properties::Type type = drawable.typeOf("data");
    if (type == Properties::Type::String || type == Properties::Type::StringList) {
      // Volumes are loaded as image data, as the Volume reader loads them, so the inlined form
      // matches what a build would read.
      const SceneDataLoader::Need need =
          drawable.getString("type") == "Volume" ? SceneDataLoader::ImageData : SceneDataLoader::AnyData;
      Ptr<Node> data = loader.load(drawable, "data", need, error);
      // Inline data holds point arrays only: a volume of cell data goes as its cell centres.
      if (data && need == SceneDataLoader::ImageData) data = volumeImage(data, error);
      if (!data) {
        error = "drawable '" + name + "': " + error;
        return false;
      }
      drawable.set("data", SceneDataLoader::toInline(*data));
    }
    inlined.set(name, drawable);
  }
  // The drawables entry is written back only when the frame had one, so a frame without drawables
  // comes back unchanged.
  if (frame.hasName("drawables")) out.set("drawables", inlined);
  return true;
}

// Reads the canvas, the camera and each drawable in turn and stops at the first error, leaving its
// message in _error. The canvas reaches the stream only at the very end, so a failure anywhere
// before that adds nothing to it.
bool SceneRecordBuilder::build(const std::string& canvasKey, const Properties& canvasBlock,
                               const Properties& cameraBlock, const Properties& frame) {
  _error.clear();
  Ptr<SceneCanvas> canvas(new SceneCanvas);
  if (!readCanvas(canvasBlock, *canvas, _error)) return false;

  SceneBlock f(frame, "");
  Properties frameCamera, drawables;
  if (!f.getBlock("camera", frameCamera) || !f.getBlock("drawables", drawables)) {
    _error = f.error();
    return false;
  }
  // A camera in the frame overrides the record's camera whenever the frame names one. Example: a
  // frame holding an empty camera block selects that empty block, so no camera is set and the
  // record's camera is ignored.
  const Properties& cameraSource = frame.hasName("camera") ? frameCamera : cameraBlock;
  if (!cameraSource.empty()) {
    Ptr<Camera> camera(new Camera);
    if (!readCamera(cameraSource, *camera, _error)) return false;
    canvas->setCamera(camera);
  }

  SceneDataLoader loader(_baseDirectory, _shared);
  // A fresh state per build, so volumes and section sources never carry over from one record to
  // the next.
  BuildState state{loader, {}, {}};
  for (const std::string& name : drawables.names()) {
    if (drawables.typeOf(name) != Properties::Type::Nested) {
      _error = "drawable '" + name + "' must be a block";
      return false;
    }
    const Properties block = drawables.getProperties(name);
    SceneBlock d(block, "drawable '" + name + "'");
    std::string type, nodeName = name;
    // 'type' is required; the node name defaults to the block name.
    if (!d.getString("type", type, true) || !d.getString("name", nodeName)) {
      _error = d.error();
      return false;
    }
    auto reader = typeReaders().find(type);
    if (reader == typeReaders().end()) {
      std::string known;
      for (const std::string& t : getDrawableTypes()) known += (known.empty() ? "" : ", ") + t;
      _error = "drawable '" + name + "': unknown type '" + type + "' (known: " + known + ")";
      return false;
    }
    Ptr<Drawable> drawable = reader->second(d, state, name);
    // The common attribute blocks are read only once the type reader has succeeded; a failure
    // there discards the drawable.
    if (drawable && !readCommonAttributes(d, *drawable)) drawable.reset();
    if (!drawable) {
      // A reader may return null without recording a message, so a generic one naming the block is
      // used then.
      _error = d.error().empty() ? "drawable '" + name + "' could not be read" : d.error();
      return false;
    }
    if (PartDrawable* part = drawable.tryCast<PartDrawable>()) {
      // The part widgets know a part's type by its name.
      const char* typeName = PartDrawable::partTypeName(part->getPartType());
      // The part type name is added in front of the node name unless it already contains it.
      // Example: a block named cut becomes the type name, a space, then cut.
      if (nodeName.find(typeName) == std::string::npos) nodeName = std::string(typeName) + " " + nodeName;
    }
    drawable->setName(nodeName);
    canvas->getDrawables()->addNode(drawable);
  }
  // Resolved after every drawable is read, so a section may name a volume from anywhere in the
  // frame. The section shares the volume's data node, the cell-centred one when the volume's data
  // was moved.
  for (auto& entry : state.sectionSources) {
    auto volume = state.volumes.find(entry.second);
    if (volume == state.volumes.end()) {
      _error = "drawable '" + entry.first->getName() + "': 'source' names no volume of this frame: '" +
               entry.second + "'";
      return false;
    }
    entry.first->setDataNode(volume->second->getDataNode());
  }
  // The stream returns an empty string when it does not take the canvas under this key, which is
  // reported as an unusable key.
  if (_stream.addNode(canvas, canvasKey).empty()) {
    _error = "the canvas key '" + canvasKey + "' cannot be used";
    return false;
  }
  return true;
}

}  // namespace kvg
