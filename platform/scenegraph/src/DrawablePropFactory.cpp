/*
 * Turns drawables into VTK props. A table maps each drawable class name to a builder, and build()
 * runs the builder for the drawable's class. Each builder assembles poly data, from the drawable's
 * data nodes or from its own geometry, runs the pipeline at once, and wraps the result through
 * makeProp and propOf. Those set up colouring by the colour array and apply the drawable's
 * attributes. A collection's data sets are appended into one poly data, those lacking the colour
 * array or glyph vectors being filled first so the append keeps those arrays; point parts share
 * one sphere per radius and resolution.
 */
#include "kvg/DrawablePropFactory.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <vtkAppendPolyData.h>
#include <vtkArrowSource.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCutter.h>
#include <vtkDoubleArray.h>
#include <vtkGeometryFilter.h>
#include <vtkGlyph3D.h>
#include <vtkLookupTable.h>
#include <vtkMaskPoints.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProp3D.h>
#include <vtkProperty.h>
#include <vtkSphereSource.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkUnsignedCharArray.h>
#include <vtkVectorText.h>
#include <vtkVertexGlyphFilter.h>

#include "kvg/ArrayCoverage.h"
#include "kvg/CollectionNode.h"
#include "kvg/DrawableProp.h"
#include "kvg/FreeTypeFontManager.h"
#include "kvg/GridDrawable.h"
#include "kvg/ImageDataNode.h"
#include "kvg/LICDrawable.h"
#include "kvg/LabelDrawable.h"
#include "kvg/PartDrawable.h"
#include "kvg/PointSphereDrawable.h"
#include "kvg/PolyDataNode.h"
#include "kvg/PolyLineDrawable.h"
#include "kvg/SceneGridDrawable.h"
#include "kvg/SphereDrawable.h"
#include "kvg/SurfaceDrawable.h"
#include "kvg/TriadDrawable.h"
#include "kvg/VectorSurfaceDrawable.h"

namespace kvg {

namespace {

// The colour a highlighted drawable is drawn in, in place of its own (applyAttributes).
const Vec3 highlightColor{1.0, 0.75, 0.1};

// ---- data gathering ----

vtkSmartPointer<vtkPolyData> surfaceOf(vtkDataSet* data) {
  // Extracts the outer surface of any data set, so image data becomes its boundary faces, carrying
  // its point and cell arrays.
  auto filter = vtkSmartPointer<vtkGeometryFilter>::New();
  filter->SetInputData(data);
  filter->Update();
  return filter->GetOutput();
}

// A data set given an array it lacks (see ArrayCoverage), so that appending keeps the array:
// the data set's own values as doubles where it holds the array (covered), fill elsewhere. A
// shallow copy: the data node's own data stays as it is.
vtkSmartPointer<vtkPolyData> withArray(vtkPolyData* part, bool covered, const std::string& name, int association,
                                       int components, double fill) {
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->ShallowCopy(part);
  const bool points = association == vtkDataObject::FIELD_ASSOCIATION_POINTS;
  vtkDataSetAttributes* fields =
      points ? static_cast<vtkDataSetAttributes*>(copy->GetPointData()) : copy->GetCellData();
  auto values = vtkSmartPointer<vtkDoubleArray>::New();
  // Covered parts are converted to doubles too, so every part's array of this name has one type
  // and component count before appending. An uncovered part gets one fill tuple per point or cell,
  // so a part of 40 cells gets 40 NaN tuples.
  if (covered) {
    values->DeepCopy(fields->GetArray(name.c_str()));
  } else {
    values->SetNumberOfComponents(components);
    values->SetNumberOfTuples(points ? copy->GetNumberOfPoints() : copy->GetNumberOfCells());
    values->FillValue(fill);
  }
  values->SetName(name.c_str());
  // Removing first leaves a single array of this name in the field.
  fields->RemoveArray(name.c_str());
  fields->AddArray(values);
  return copy;
}

// The drawable's colour array, and for a vector surface its glyph vectors (named, or the active
// vectors of its data); empty names where there are none.
std::string colorArrayOf(const Drawable& d) {
  BaseAttributes* base = d.hasBaseAttributes();
  return base ? base->getColorArray() : std::string();
}

std::string glyphVectorsOf(const Drawable& d) {
  const auto* vs = dynamic_cast<const VectorSurfaceDrawable*>(&d);
  if (!vs) return std::string();
  GlyphAttributes* glyphs = vs->hasGlyphAttributes();
  const std::string named = glyphs ? glyphs->getVectorArray() : std::string();
  // Without a named vector array, the first active point vectors found among the data sets are
  // used.
  return named.empty() ? ArrayCoverage::activeVectors(d.getDataNode()) : named;
}

// The drawable's data as one poly data: a poly-data node as it is, the surface of image
// data, the poly data of a collection appended. Null when there is nothing. Appending keeps
// only the arrays every data set holds: where only some of a collection's data sets hold the
// colour array, the others get it as NaN (drawn in the plain colour, *plainGaps set); where only
// some hold the glyph vectors, the others get zero vectors (no arrows).
vtkSmartPointer<vtkPolyData> gatherPolyData(const Drawable& d, bool* plainGaps = nullptr) {
  const Ptr<Object>& data = d.getDataNode();
  // A single poly-data node gives its poly data as the node holds it, with no coverage filling.
  if (PolyDataNode* p = data.tryCast<PolyDataNode>()) return p->getPolyData();
  if (ImageDataNode* i = data.tryCast<ImageDataNode>()) return surfaceOf(i->getImageData());
  CollectionNode* c = data.tryCast<CollectionNode>();
  if (!c) return nullptr;
  std::vector<vtkSmartPointer<vtkPolyData>> parts;
  CollectionNode::Iterator it(*c);
  // Only poly-data and image-data nodes are taken, in traversal order, the same ones in the same
  // order that ArrayCoverage collects, so parts[k] and members()[k] describe one data set.
  while (it.traverse()) {
    if (PolyDataNode* p = it.getNode().tryCast<PolyDataNode>())
      parts.push_back(p->getPolyData());
    else if (ImageDataNode* i = it.getNode().tryCast<ImageDataNode>())
      parts.push_back(surfaceOf(i->getImageData()));
  }
  if (parts.empty()) return nullptr;
  const bool spheres = dynamic_cast<const PointSphereDrawable*>(&d) != nullptr;
  // Point spheres look for the colour array in point data only, since their glyphs carry point
  // arrays; glyph vectors must be 3-component point arrays.
  const ArrayCoverage colors(data, colorArrayOf(d), 0, spheres);
  const ArrayCoverage vectors(data, glyphVectorsOf(d), 3, true);
  for (const ArrayCoverage* coverage : {&colors, &vectors}) {
    if (!coverage->partial()) continue;
    // Colours are filled with NaN, which configureColoring maps to the plain colour; vectors are
    // filled with zero, whose arrows scale to nothing.
    const double fill = coverage == &colors ? std::nan("") : 0.0;
    for (size_t k = 0; k < parts.size(); ++k)
      parts[k] = withArray(parts[k], coverage->members()[k].covered, coverage->array(), coverage->association(),
                           coverage->components(), fill);
  }
  if (plainGaps) *plainGaps = colors.partial();
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  for (const auto& part : parts) append->AddInputData(part);
  append->Update();
  return append->GetOutput();
}

// ---- colouring ----

vtkSmartPointer<vtkLookupTable> makeLookupTable(const std::string& name) { return DrawablePropFactory::makeColorMap(name); }

// Sets up scalar colouring by the base attributes' colour array; true when the mapper
// colours by data.
bool configureColoring(vtkPolyDataMapper* mapper, vtkPolyData* data, const Drawable& drawable, bool plainGaps) {
  // Scalar visibility goes off first, so every early return leaves the prop in its plain colour.
  mapper->ScalarVisibilityOff();
  BaseAttributes* base = drawable.hasBaseAttributes();
  if (!base || base->getColorArray().empty() || !data) return false;
  const std::string& name = base->getColorArray();
  // Point data wins over cell data when both hold an array of this name.
  vtkDataArray* array = data->GetPointData()->GetArray(name.c_str());
  bool points = array != nullptr;
  if (!array) array = data->GetCellData()->GetArray(name.c_str());
  if (!array) return false;
  auto lut = makeLookupTable(base->getColorMap());
  // The NaN colour is set only where gatherPolyData filled gaps; elsewhere the lookup table keeps
  // its own NaN colour.
  if (plainGaps) {
    const Vec3& plain = base->getColor();
    lut->SetNanColor(plain[0], plain[1], plain[2], 1.0);
  }
  // Multi-component arrays are coloured by magnitude: component -1 makes GetRange return the
  // magnitude's range, while 0 gives the first component's.
  int component = -1;
  if (array->GetNumberOfComponents() > 1) {
    lut->SetVectorModeToMagnitude();
  } else {
    component = 0;
  }
  double range[2];
  if (base->hasScalarRange()) {
    base->getScalarRange(range);
  } else {
    array->GetRange(range, component);
  }
  // A flat or inverted range gets a span of one. Values all equal to 5 give the range 5 to 6 and
  // show in the map's lowest colour.
  if (!(range[1] > range[0])) range[1] = range[0] + 1.0;
  mapper->SetLookupTable(lut);
  mapper->SetScalarModeToDefault();
  // Field-data scalar modes together with SelectColorArray colour by the named array rather than
  // by the active scalars.
  if (points)
    mapper->SetScalarModeToUsePointFieldData();
  else
    mapper->SetScalarModeToUseCellFieldData();
  mapper->SelectColorArray(name.c_str());
  mapper->SetColorModeToMapScalars();
  mapper->SetScalarRange(range);
  // The mapper's range, not the lookup table's, decides how values map to colours.
  mapper->UseLookupTableScalarRangeOff();
  mapper->ScalarVisibilityOn();
  return true;
}

// The prop of a drawable drawn by the mapper, named after it and with its attributes applied.
vtkSmartPointer<vtkProp> propOf(Drawable& drawable, vtkMapper* mapper, bool scalarColoring) {
  // A DrawableProp carries the drawable's name, key and class, by which the scene and picking find
  // it. applyAttributes runs last because it reads both the mapper and the scalar-colouring flag
  // set here.
  auto prop = vtkSmartPointer<DrawableProp>::New();
  prop->SetMapper(mapper);
  prop->SetDrawableName(drawable.getName());
  prop->SetDrawableKey(drawable.getKey());
  prop->SetDrawableClassName(drawable.getNodeClassName());
  prop->SetScalarColoring(scalarColoring);
  DrawablePropFactory::applyAttributes(*prop, drawable);
  return prop;
}

// The prop of a drawable showing the poly data; the pipeline before it has already run.
// plainGaps: NaN values of the colour array stand for data sets without it (gatherPolyData).
vtkSmartPointer<vtkProp> makeProp(Drawable& drawable, vtkPolyData* data, vtkPlaneCollection* clipping,
                                  bool directColors = false, bool plainGaps = false) {
  if (!data) return nullptr;
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(data);
  if (clipping) mapper->SetClippingPlanes(clipping);
  bool scalars;
  // Direct colours draw the cell data's unsigned-char scalars, as LineBuilder writes them, as RGB
  // without a lookup table.
  if (directColors) {
    mapper->SetColorModeToDirectScalars();
    mapper->SetScalarModeToUseCellData();
    mapper->ScalarVisibilityOn();
    scalars = true;
  } else {
    scalars = configureColoring(mapper, data, drawable, plainGaps);
  }
  // Updating here runs the pipeline on the building thread, before the prop is ever drawn.
  mapper->Update();
  return propOf(drawable, mapper, scalars);
}

// ---- geometry helpers ----

class LineBuilder {
 public:
  LineBuilder() : _points(vtkSmartPointer<vtkPoints>::New()), _lines(vtkSmartPointer<vtkCellArray>::New()) {
    _colors = vtkSmartPointer<vtkUnsignedCharArray>::New();
    _colors->SetNumberOfComponents(3);
    _colors->SetName("LineColors");
  }
  // Each line adds two points of its own, one line cell and one byte colour for that cell: an rgb
  // of (1, 0.2, 0.2) is stored as 255, 51, 51.
  void line(const Vec3& a, const Vec3& b, const Vec3& rgb) {
    vtkIdType ids[2] = {_points->InsertNextPoint(a.data()), _points->InsertNextPoint(b.data())};
    _lines->InsertNextCell(2, ids);
    _colors->InsertNextTuple3(rgb[0] * 255.0, rgb[1] * 255.0, rgb[2] * 255.0);
  }
  vtkSmartPointer<vtkPolyData> build(bool withColors) {
    auto pd = vtkSmartPointer<vtkPolyData>::New();
    pd->SetPoints(_points);
    pd->SetLines(_lines);
    // Without cell colours the lines take the prop's colour set by applyAttributes.
    if (withColors) pd->GetCellData()->SetScalars(_colors);
    return pd;
  }

 private:
  vtkSmartPointer<vtkPoints> _points;
  vtkSmartPointer<vtkCellArray> _lines;
  vtkSmartPointer<vtkUnsignedCharArray> _colors;
};

// Returns a + s·b, for example the point a fraction s along edge b from a.
Vec3 add(const Vec3& a, const Vec3& b, double s = 1.0) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }

Vec3 baseColor(const Drawable& d) {
  BaseAttributes* b = d.hasBaseAttributes();
  // Drawables without base attributes are drawn light grey.
  return b ? b->getColor() : Vec3{0.8, 0.8, 0.8};
}

// Two unit vectors spanning the plane with this normal.
void planeBasis(const Vec3& normal, Vec3& u, Vec3& v) {
  double n[3] = {normal[0], normal[1], normal[2]};
  // Normalize leaves a zero-length normal at zero, so setting z makes it the z axis and the plane
  // the xy plane.
  if (vtkMath::Normalize(n) == 0.0) n[2] = 1.0;
  double a[3], b[3];
  // With angle 0, Perpendiculars gives two unit vectors perpendicular to n and to each other.
  vtkMath::Perpendiculars(n, a, b, 0.0);
  u = {a[0], a[1], a[2]};
  v = {b[0], b[1], b[2]};
}

// ---- builders ----

vtkSmartPointer<vtkProp> buildSurface(Drawable& d, const DrawablePropContext& c) {
  bool plainGaps = false;
  vtkSmartPointer<vtkPolyData> surface = gatherPolyData(d, &plainGaps);
  return makeProp(d, surface, c.clippingPlanes, false, plainGaps);
}

vtkSmartPointer<vtkProp> buildVectorSurface(Drawable& d, const DrawablePropContext& c) {
  bool plainGaps = false;
  vtkSmartPointer<vtkPolyData> surface = gatherPolyData(d, &plainGaps);
  if (!surface) return nullptr;
  auto* vs = dynamic_cast<VectorSurfaceDrawable*>(&d);
  GlyphAttributes* glyphs = vs ? vs->hasGlyphAttributes() : nullptr;
  const std::string vectors = glyphVectorsOf(d);
  // With no vector name, the active point vectors are used. A missing array, or one without 3
  // components, leaves a plain surface with no arrows.
  vtkDataArray* va = vectors.empty() ? surface->GetPointData()->GetVectors()
                                     : surface->GetPointData()->GetArray(vectors.c_str());
  if (!va || va->GetNumberOfComponents() != 3) return makeProp(d, surface, c.clippingPlanes, false, plainGaps);
  vtkSmartPointer<vtkPolyData> seeds = surface;
  // Spaced glyphs keep every n-th point, so spacing 4 on a 1000-point surface seeds 250 arrows.
  // The maximum is all points, so the ratio alone does the thinning.
  if (glyphs && glyphs->getSpacingMode() == GlyphAttributes::Spaced) {
    auto mask = vtkSmartPointer<vtkMaskPoints>::New();
    mask->SetInputData(surface);
    mask->SetOnRatio(glyphs->getSpacing());
    mask->SetMaximumNumberOfPoints(surface->GetNumberOfPoints());
    mask->Update();
    seeds = mask->GetOutput();
  }
  auto arrow = vtkSmartPointer<vtkArrowSource>::New();
  auto glyph = vtkSmartPointer<vtkGlyph3D>::New();
  glyph->SetInputData(seeds);
  glyph->SetSourceConnection(arrow->GetOutputPort());
  // Input array 1 is vtkGlyph3D's vector array: the arrows point along the named vectors and scale
  // with them times the scale factor, which is 0.1 without glyph attributes.
  glyph->SetInputArrayToProcess(1, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, va->GetName());
  glyph->SetVectorModeToUseVector();
  glyph->SetScaleModeToScaleByVector();
  glyph->SetScaleFactor(glyphs ? glyphs->getScaleFactor() : 0.1);
  glyph->OrientOn();
  glyph->Update();
  vtkSmartPointer<vtkPolyData> arrows = glyph->GetOutput();
  // The arrows carry the points' arrays only: a cell colour array would not survive the append,
  // so they get it as NaN and show in the plain colour.
  const std::string colors = colorArrayOf(d);
  // A point colour array reaches the arrows with the seeds' point data, so only a colour array
  // found solely in cell data needs filling.
  vtkDataArray* cellColors = colors.empty() || surface->GetPointData()->GetArray(colors.c_str())
                                 ? nullptr
                                 : surface->GetCellData()->GetArray(colors.c_str());
  if (cellColors) {
    arrows = withArray(arrows, false, colors, vtkDataObject::FIELD_ASSOCIATION_CELLS,
                       cellColors->GetNumberOfComponents(), std::nan(""));
    plainGaps = true;
  }
  // The surface and its arrows are drawn by one prop, coloured by the same array and map.
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  append->AddInputData(surface);
  append->AddInputData(arrows);
  append->Update();
  return makeProp(d, append->GetOutput(), c.clippingPlanes, false, plainGaps);
}

vtkSmartPointer<vtkPolyData> radiiFromRange(vtkPolyData* points, vtkDataArray* radii, const double params[4]) {
  // Data range [params0, params1] onto radii [params2, params3], one component per point.
  auto mapped = vtkSmartPointer<vtkDoubleArray>::New();
  mapped->SetName("MappedRadius");
  vtkIdType n = radii->GetNumberOfTuples();
  mapped->SetNumberOfTuples(n);
  double span = params[1] - params[0];
  for (vtkIdType i = 0; i < n; ++i) {
    double s = radii->GetComponent(i, 0);
    // Example: params 0, 10, 0.1, 0.5 map a value of 5 to 0.3, and a value of 20, clamped, to 0.5.
    // A span of zero or less gives every point the lower radius.
    double t = span > 0 ? std::min(1.0, std::max(0.0, (s - params[0]) / span)) : 0.0;
    mapped->SetValue(i, params[2] + t * (params[3] - params[2]));
  }
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->ShallowCopy(points);
  // The mapped radii go on a shallow copy, so the data node's poly data, which gatherPolyData may
  // hand back as it stands, does not gain the array.
  copy->GetPointData()->AddArray(mapped);
  return copy;
}

vtkSmartPointer<vtkProp> buildPointSpheres(Drawable& d, const DrawablePropContext& c) {
  bool plainGaps = false;
  vtkSmartPointer<vtkPolyData> points = gatherPolyData(d, &plainGaps);
  if (!points || points->GetNumberOfPoints() == 0) return nullptr;
  auto* ps = dynamic_cast<PointSphereDrawable*>(&d);
  PointSphereAttributes* a = ps ? ps->getPointSphereAttributes() : nullptr;
  // Flat points become one vertex each, sized by the prop's point size.
  if (a && a->getPointStyle() == PointSphereAttributes::FlatPoints) {
    auto verts = vtkSmartPointer<vtkVertexGlyphFilter>::New();
    verts->SetInputData(points);
    verts->Update();
    return makeProp(d, verts->GetOutput(), c.clippingPlanes, false, plainGaps);
  }
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetRadius(1.0);
  sphere->SetThetaResolution(12);
  sphere->SetPhiResolution(8);
  auto glyph = vtkSmartPointer<vtkGlyph3D>::New();
  glyph->SetSourceConnection(sphere->GetOutputPort());
  glyph->OrientOff();
  glyph->SetInputData(points);
  glyph->SetScaleModeToDataScalingOff();
  // Without a radius array, every sphere gets the attributes' radius (0.01 without attributes),
  // whatever the data holds.
  glyph->SetScaleFactor(a ? a->getRadius() : 0.01);
  vtkDataArray* radii = nullptr;
  // The radius array is looked up in point data only, and only when the option asks for it and
  // names an array.
  if (a && a->getPointRadiusOption() == PointSphereAttributes::RadiusFromDataArray && !a->getRadiusDataArray().empty())
    radii = points->GetPointData()->GetArray(a->getRadiusDataArray().c_str());
  if (radii) {
    double params[4];
    a->getRadiusRangeParams(params);
    glyph->SetScaleFactor(1.0);
    glyph->ClampingOff();
    // Valid range parameters (both radii non-negative, data range increasing) map values linearly.
    // Otherwise a 3-component array scales x, y and z apart, giving ellipsoids, and any other
    // array's values are the radii as they stand. Factor 1 with clamping off keeps them unchanged.
    if (params[2] >= 0.0 && params[3] >= 0.0 && params[1] > params[0]) {
      glyph->SetInputData(radiiFromRange(points, radii, params));
      glyph->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, "MappedRadius");
      glyph->SetScaleModeToScaleByScalar();
    } else if (radii->GetNumberOfComponents() == 3) {
      glyph->SetInputArrayToProcess(1, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, radii->GetName());
      glyph->SetScaleModeToScaleByVectorComponents();
    } else {
      glyph->SetInputArrayToProcess(0, 0, 0, vtkDataObject::FIELD_ASSOCIATION_POINTS, radii->GetName());
      glyph->SetScaleModeToScaleByScalar();
    }
  }
  glyph->Update();
  return makeProp(d, glyph->GetOutput(), c.clippingPlanes, false, plainGaps);
}

vtkSmartPointer<vtkProp> buildPolyLine(Drawable& d, const DrawablePropContext& c) {
  auto* pl = dynamic_cast<PolyLineDrawable*>(&d);
  // Fewer than six coordinates means fewer than two points, so no line is drawn. Coordinates left
  // over beyond a multiple of three are dropped.
  if (!pl || pl->getPoints().size() < 6) return nullptr;
  const std::vector<double>& xyz = pl->getPoints();
  auto points = vtkSmartPointer<vtkPoints>::New();
  vtkIdType n = static_cast<vtkIdType>(xyz.size() / 3);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  // One polyline cell runs through all n points in order: InsertNextCell(n) sets the count, and
  // each InsertCellPoint adds the id just inserted.
  cells->InsertNextCell(n);
  for (vtkIdType i = 0; i < n; ++i) cells->InsertCellPoint(points->InsertNextPoint(&xyz[size_t(i) * 3]));
  auto pd = vtkSmartPointer<vtkPolyData>::New();
  pd->SetPoints(points);
  pd->SetLines(cells);
  return makeProp(d, pd, c.clippingPlanes);
}

vtkSmartPointer<vtkProp> buildSphere(Drawable& d, const DrawablePropContext& c) {
  auto* s = dynamic_cast<SphereDrawable*>(&d);
  if (!s) return nullptr;
  auto src = vtkSmartPointer<vtkSphereSource>::New();
  src->SetCenter(s->getCenter().data());
  src->SetRadius(s->getRadius());
  src->SetThetaResolution(24);
  src->SetPhiResolution(16);
  src->Update();
  return makeProp(d, src->GetOutput(), c.clippingPlanes);
}

vtkSmartPointer<vtkProp> buildTriad(Drawable& d, const DrawablePropContext&) {
  // Unit axes from the origin, x red, y green, z blue, drawn in their cell colours.
  LineBuilder lines;
  lines.line({0, 0, 0}, {1, 0, 0}, {1.0, 0.2, 0.2});
  lines.line({0, 0, 0}, {0, 1, 0}, {0.2, 1.0, 0.2});
  lines.line({0, 0, 0}, {0, 0, 1}, {0.3, 0.4, 1.0});
  // The orientation triad is never clipped.
  return makeProp(d, lines.build(true), nullptr, true);
}

vtkSmartPointer<vtkProp> buildGrid(Drawable& d, const DrawablePropContext& c) {
  auto* g = dynamic_cast<GridDrawable*>(&d);
  if (!g) return nullptr;
  LineBuilder lines;
  const Vec3 color = baseColor(d);
  const Vec3 &o = g->getOrigin(), &a1 = g->getAxis1(), &a2 = g->getAxis2();
  const int n1 = g->getDivisions()[0], n2 = g->getDivisions()[1];
  // With n1 divisions there are n1 + 1 lines along axis 2, spaced a1/n1 apart: n1 = 2 draws them
  // at o, o + a1/2 and o + a1. Lines along axis 1 follow likewise.
  for (int i = 0; i <= n1; ++i) {
    Vec3 p = add(o, a1, double(i) / n1);
    lines.line(p, add(p, a2), color);
  }
  for (int j = 0; j <= n2; ++j) {
    Vec3 p = add(o, a2, double(j) / n2);
    lines.line(p, add(p, a1), color);
  }
  // The axis lines reach 10% past the grid, red along axis 1 and green along axis 2.
  if (g->getShowAxis()) {
    lines.line(o, add(o, a1, 1.1), {1.0, 0.2, 0.2});
    lines.line(o, add(o, a2, 1.1), {0.2, 1.0, 0.2});
  }
  return makeProp(d, lines.build(true), c.clippingPlanes, true);
}

vtkSmartPointer<vtkProp> buildSceneGrid(Drawable& d, const DrawablePropContext& c) {
  auto* g = dynamic_cast<SceneGridDrawable*>(&d);
  if (!g) return nullptr;
  LineBuilder lines;
  const Vec3 color = baseColor(d);
  const double half = g->getSize() / 2;
  const int n = g->getDivisions();
  const Vec3& m = g->getCenter();
  // Draws a square of side size in the plane at the centre's y. Size 10 with 5 divisions puts
  // lines at offsets -5, -3, -1, 1, 3 and 5 from the centre, along x and along z.
  for (int i = 0; i <= n; ++i) {
    double t = -half + g->getSize() * i / n;
    lines.line({m[0] + t, m[1], m[2] - half}, {m[0] + t, m[1], m[2] + half}, color);
    lines.line({m[0] - half, m[1], m[2] + t}, {m[0] + half, m[1], m[2] + t}, color);
  }
  return makeProp(d, lines.build(false), c.clippingPlanes);
}

vtkSmartPointer<vtkProp> buildLabel(Drawable& d, const DrawablePropContext& c) {
  auto* l = dynamic_cast<LabelDrawable*>(&d);
  if (!l || l->getText().empty()) return nullptr;
  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->Translate(l->getPosition().data());
  // vtkTransform premultiplies by default, so points are scaled by the height first and then moved
  // to the position. An outline one capital high thus becomes the label's height.
  transform->Scale(l->getHeight(), l->getHeight(), l->getHeight());
  auto place = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  // The default font of the font manager when there is one, else VTK's stroke font.
  if (vtkSmartPointer<vtkPolyData> glyphs = FreeTypeFontManager::getSingleton().textOutline(l->getText())) {
    place->SetInputData(glyphs);
  } else {
    auto text = vtkSmartPointer<vtkVectorText>::New();
    // The stroke font draws ASCII only, so the text is converted first.
    text->SetText(FreeTypeFontManager::strokeFontText(l->getText()).c_str());
    place->SetInputConnection(text->GetOutputPort());
  }
  place->SetTransform(transform);
  place->Update();
  return makeProp(d, place->GetOutput(), c.clippingPlanes);
}

// The sphere of a point part about the origin at a resolution, one per radius and resolution: a
// scene of thousands of parts would otherwise hold thousands of equal spheres, each with its own
// graphics buffers (whose release alone takes the renderer quadratic time). Scene builders of
// either buffer call it; the lock guards the map, the spheres are never changed once built.
vtkPolyData* sharedPartSphere(double radius, int resolution) {
  static std::mutex mutex;
  static std::map<std::pair<double, int>, vtkSmartPointer<vtkPolyData>> spheres;
  std::lock_guard<std::mutex> lock(mutex);
  // operator[] inserts a null entry for a new key, which is filled below. Entries are never
  // removed, so the returned pointer stays valid for the rest of the program.
  vtkSmartPointer<vtkPolyData>& sphere = spheres[{radius, resolution}];
  if (!sphere) {
    auto src = vtkSmartPointer<vtkSphereSource>::New();
    src->SetRadius(radius);
    src->SetThetaResolution(resolution);
    // Phi resolution is three quarters of theta, at least 3: resolutions 8, 12 and 16 give 6, 9
    // and 12.
    src->SetPhiResolution(std::max(3, resolution * 3 / 4));
    src->Update();
    sphere = src->GetOutput();
  }
  return sphere;
}

vtkSmartPointer<vtkProp> buildPart(Drawable& d, const DrawablePropContext& c) {
  auto* part = dynamic_cast<PartDrawable*>(&d);
  if (!part) return nullptr;
  const Vec3 color = baseColor(d);
  switch (part->getPartType()) {
    case PartDrawable::PointPart: {
      // A shallow copy of the shared sphere, placed by the prop: the parts share its arrays and
      // with them the graphics buffers. (The copy is the mapper's own: a mapper's input records
      // its producer in the data, which the buffers' threads must not share.)
      vtkPolyData* shared = sharedPartSphere(part->getSize() / 2, DrawablePropFactory::PointPartResolutions.back());
      vtkSmartPointer<vtkProp> prop;
      if (c.sharedMappers) {
        // Keeps one mapper per shared sphere in the context's map. The first part of a given size
        // creates it with that call's clipping planes, and later parts of that size reuse it as it
        // stands.
        vtkSmartPointer<vtkPolyDataMapper>& mapper = (*c.sharedMappers)[shared];
        if (!mapper) {
          auto sphere = vtkSmartPointer<vtkPolyData>::New();
          sphere->ShallowCopy(shared);
          mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
          mapper->SetInputData(sphere);
          mapper->SetClippingPlanes(c.clippingPlanes);
          // A sphere has no arrays to colour by.
          mapper->ScalarVisibilityOff();
          mapper->Update();
        }
        prop = propOf(d, mapper, false);
      } else {
        auto sphere = vtkSmartPointer<vtkPolyData>::New();
        sphere->ShallowCopy(shared);
        prop = makeProp(d, sphere, c.clippingPlanes);
      }
      const Vec3& at = part->getP0();
      // The geometry is centred on the origin, and the prop's position carries it to P0. A new
      // prop starts at the origin, so adding the position sets it.
      if (auto* placed = vtkProp3D::SafeDownCast(prop)) placed->AddPosition(at[0], at[1], at[2]);
      return prop;
    }
    case PartDrawable::LinePart: {
      LineBuilder lines;
      lines.line(part->getP0(), part->getP1(), color);
      return makeProp(d, lines.build(false), c.clippingPlanes);
    }
    case PartDrawable::PlaneSection: {
      Vec3 u, v;
      // Here P0 is the section's centre and P1 its normal; u and v span the plane for the frame
      // and the axes.
      planeBasis(part->getP1(), u, v);
      auto append = vtkSmartPointer<vtkAppendPolyData>::New();
      int inputs = 0;
      // With a volume, the plane cuts it into polygons carrying the volume's point arrays, so
      // makeProp can colour the slice by the colour array.
      if (ImageDataNode* volume = part->getImageDataNode()) {
        auto plane = vtkSmartPointer<vtkPlane>::New();
        plane->SetOrigin(part->getP0().data());
        plane->SetNormal(part->getP1().data());
        auto cutter = vtkSmartPointer<vtkCutter>::New();
        cutter->SetInputData(volume->getImageData());
        cutter->SetCutFunction(plane);
        cutter->Update();
        append->AddInputData(cutter->GetOutput());
        ++inputs;
      }
      BoundedPlaneAxisAttribute* axis = part->hasBoundedPlaneAxisAttribute();
      const double h = part->getSize() / 2;
      const Vec3& o = part->getP0();
      // The frame has side size and is centred on P0: size 2 puts its corners at P0 ± u ± v.
      if (inputs == 0) {
        // Without a volume the section is a square frame.
        LineBuilder frame;
        Vec3 corners[4] = {add(add(o, u, -h), v, -h), add(add(o, u, h), v, -h), add(add(o, u, h), v, h),
                           add(add(o, u, -h), v, h)};
        for (int k = 0; k < 4; ++k) frame.line(corners[k], corners[(k + 1) % 4], color);
        append->AddInputData(frame.build(false));
        ++inputs;
      }
      // The axis lines cross at P0 along u and v, each as long as the section's size.
      if (axis && axis->getShowAxis()) {
        LineBuilder axes;
        axes.line(add(o, u, -h), add(o, u, h), color);
        axes.line(add(o, v, -h), add(o, v, h), color);
        append->AddInputData(axes.build(false));
      }
      append->Update();
      return makeProp(d, append->GetOutput(), c.clippingPlanes);
    }
    case PartDrawable::PlaneProbePart: {
      const Vec3 &p1 = part->getP0(), &p2 = part->getP1(), &o = part->getP2();
      // P2 is a corner and P0, P1 are its neighbours; the fourth corner completes the
      // parallelogram. With o at the origin, p1 at (1,0,0) and p2 at (0,1,0), it is (1,1,0).
      Vec3 far = add(add(p1, p2), o, -1.0);
      LineBuilder frame;
      frame.line(o, p1, color);
      frame.line(p1, far, color);
      frame.line(far, p2, color);
      frame.line(p2, o, color);
      return makeProp(d, frame.build(false), c.clippingPlanes);
    }
    default:
      return nullptr;
  }
}

// Maps class names to builders, with LIC drawables drawn as plain surfaces. The mutex guards
// changes through setBuilder and lookups through getBuilder.
struct BuilderTable {
  std::mutex mutex;
  std::map<std::string, DrawablePropFactory::Builder> builders;
  BuilderTable() {
    builders[SurfaceDrawable::getClassName()] = buildSurface;
    builders[LICDrawable::getClassName()] = buildSurface;
    builders[VectorSurfaceDrawable::getClassName()] = buildVectorSurface;
    builders[PointSphereDrawable::getClassName()] = buildPointSpheres;
    builders[PolyLineDrawable::getClassName()] = buildPolyLine;
    builders[SphereDrawable::getClassName()] = buildSphere;
    builders[TriadDrawable::getClassName()] = buildTriad;
    builders[GridDrawable::getClassName()] = buildGrid;
    builders[SceneGridDrawable::getClassName()] = buildSceneGrid;
    builders[LabelDrawable::getClassName()] = buildLabel;
    builders[PartDrawable::getClassName()] = buildPart;
  }
};

BuilderTable& table() {
  // C++ initialises a function-local static once, on its first call, even when threads reach it
  // together, so the default builders are in place before any lookup.
  static BuilderTable t;
  return t;
}

}  // namespace

vtkSmartPointer<vtkLookupTable> DrawablePropFactory::makeColorMap(const std::string& name) {
  auto lut = vtkSmartPointer<vtkLookupTable>::New();
  const int n = 256;
  lut->SetNumberOfTableValues(n);
  // Fills 256 entries for t from 0 to 1.
  for (int i = 0; i < n; ++i) {
    double t = double(i) / (n - 1);
    double rgb[3];
    if (name == "grey" || name == "gray") {
      rgb[0] = rgb[1] = rgb[2] = t;
    } else if (name == "coolwarm") {
      const double cold[3] = {0.230, 0.299, 0.754}, mid[3] = {0.865, 0.865, 0.865}, warm[3] = {0.706, 0.016, 0.150};
      // Coolwarm blends cold into mid grey over the first half and mid grey into warm over the
      // second, so t = 0.25 lies halfway between cold and mid.
      for (int k = 0; k < 3; ++k)
        rgb[k] = t < 0.5 ? cold[k] + (mid[k] - cold[k]) * 2 * t : mid[k] + (warm[k] - mid[k]) * (2 * t - 1);
    } else {  // rainbow: blue through cyan, green, yellow to red
      // Hue runs from 2/3 (blue) at t = 0 to 0 (red) at t = 1, so t = 0.5 gives hue 1/3, green.
      // Every other name, unknown ones included, gets this map.
      double h = (1.0 - t) * 2.0 / 3.0;
      double hsv[3] = {h, 1.0, 1.0};
      vtkMath::HSVToRGB(hsv, rgb);
    }
    lut->SetTableValue(i, rgb[0], rgb[1], rgb[2], 1.0);
  }
  lut->Build();
  return lut;
}

void DrawablePropFactory::setBuilder(const std::string& drawableClassName, Builder builder) {
  BuilderTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  // An empty builder removes the class, after which build returns null for its drawables; a
  // non-empty one replaces any builder already there.
  if (builder)
    t.builders[drawableClassName] = std::move(builder);
  else
    t.builders.erase(drawableClassName);
}

DrawablePropFactory::Builder DrawablePropFactory::getBuilder(const std::string& drawableClassName) {
  BuilderTable& t = table();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.builders.find(drawableClassName);
  // Returns a copy, so the builder runs after the lock is released and may itself call setBuilder
  // or getBuilder without deadlock.
  return it == t.builders.end() ? Builder() : it->second;
}

vtkSmartPointer<vtkProp> DrawablePropFactory::build(Drawable& drawable, const DrawablePropContext& context) {
  // Looks the builder up by the drawable's node class name; classes without a builder get a null
  // prop.
  Builder builder = getBuilder(drawable.getNodeClassName());
  return builder ? builder(drawable, context) : nullptr;
}

void DrawablePropFactory::applyAttributes(DrawableProp& prop, const Drawable& drawable) {
  BaseAttributes* base = drawable.hasBaseAttributes();
  const bool highlight = base && base->getHighlightEnabled();
  // Drawables without base attributes are visible, opaque and grey.
  prop.SetVisibility(!base || base->getVisibility());
  vtkProperty* p = prop.GetProperty();
  const Vec3 color = highlight ? highlightColor : baseColor(drawable);
  p->SetColor(color[0], color[1], color[2]);
  p->SetOpacity(base ? base->getOpacity() : 1.0);
  const auto* part = dynamic_cast<const PartDrawable*>(&drawable);
  // Every part type other than a plane section, and every other drawable, takes the lit branch
  // below.
  if (part && part->getPartType() == PartDrawable::PlaneSection) {
    // A plane section is a slice of data: its colours are the colour map's, not shading. Lit by
    // the head light it went black whenever it was seen at a slant (its normal across the view).
    p->LightingOff();
    p->SetAmbient(1.0);
    p->SetDiffuse(0.0);
    p->SetSpecular(0.0);
  } else {
    // Some ambient light, so faces turned away from the head light keep their colour.
    p->LightingOn();
    p->SetAmbient(0.2);
    p->SetDiffuse(0.85);
  }
  // Scalar colours show only when the prop was built to colour by data and the drawable is not
  // highlighted. Otherwise the property's colour is drawn, which is the highlight colour while
  // highlighted.
  if (vtkMapper* m = prop.GetMapper()) m->SetScalarVisibility(prop.GetScalarColoring() && !highlight);
  LineAttributes* line = drawable.hasLineAttributes();
  const double width = line ? line->getLineWidth() : 1.0;
  p->SetLineWidth(static_cast<float>(width));
  // Points are twice the line width, at least 2: width 3 gives point size 6, and width 0.5 gives
  // 2.
  p->SetPointSize(static_cast<float>(std::max(2.0, 2.0 * width)));
  const bool advanced = base && base->getAdvancedRenderingEnabled();
  // Advanced rendering draws lines as tubes and points as spheres.
  p->SetRenderLinesAsTubes(advanced);
  p->SetRenderPointsAsSpheres(advanced);
}

// The sphere resolutions a point part can be drawn at, coarsest first; buildPart builds the last
// one.
const std::vector<int> DrawablePropFactory::PointPartResolutions = {8, 12, 16};

vtkPolyData* DrawablePropFactory::pointPartSphere(double radius, int resolution) {
  // Returns the cached sphere, the same object every caller with that radius and resolution gets.
  return sharedPartSphere(radius, resolution);
}

}  // namespace kvg
