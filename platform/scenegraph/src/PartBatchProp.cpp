#include "kvg/PartBatchProp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkCommand.h>
#include <vtkFloatArray.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLCamera.h>
#include <vtkOpenGLShaderProperty.h>
#include <vtkOpenGLSphereMapper.h>
#include <vtkPlaneCollection.h>
#include <vtkShaderProgram.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkTypeInt32Array.h>
#include <vtkUnsignedCharArray.h>

#include "kvg/AnimationAttributes.h"
#include "kvg/BaseAttributes.h"
#include "kvg/BoundedPlaneAxisAttribute.h"
#include "kvg/LineAttributes.h"

namespace kvg {

namespace {
// Drawings in a row that must ask for a coarser resolution before a batch takes it.
constexpr int CoarserRuns = 8;

// The dots' vertex shader moves each dot towards the eye by its part's radius, to the front of
// the sphere it stands for: drawn at the centre, a part half sunk into a surface was lost in it.
const char* const DotRadii = "PartRadii";
const char* const DotRadiusAttribute = "partDotRadius";
const char* const DotEyeUniform = "partDotEye";
const std::string DotDeclarations = std::string("//VTK::PositionVC::Dec\nin float ") + DotRadiusAttribute +
                                    ";\nuniform vec3 " + DotEyeUniform + ";\n";
const std::string DotPosition = std::string("//VTK::PositionVC::Impl\n  gl_Position = MCDCMatrix * vec4(vertexMC.xyz + ") +
                                DotRadiusAttribute + " * normalize(" + DotEyeUniform + " - vertexMC.xyz), 1.0);\n";
// The impostors' radii are in the batch's coordinates: the view's are scaled as the batch is.
const char* const ImpostorRadius = "radiusVCVSOutput = radiusMC;";
const char* const ImpostorScaledRadius = "radiusVCVSOutput = radiusMC * length(MCVCMatrix[0].xyz);";

// The largest factor by which the 3x3 part of a row-major 4x4 matrix stretches a length.
double largestScale(const double* m) {
  double scale = 0.0;
  for (int c = 0; c < 3; ++c)
    scale = std::max(scale, std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]));
  return scale;
}
// The sphere round bounds, placed by the matrix: centre and radius.
std::array<double, 4> boundingSphere(const double* b, vtkMatrix4x4* matrix) {
  double centre[4] = {(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2, 1.0}, placed[4];
  matrix->MultiplyPoint(centre, placed);
  const double diagonal =
      std::sqrt((b[1] - b[0]) * (b[1] - b[0]) + (b[3] - b[2]) * (b[3] - b[2]) + (b[5] - b[4]) * (b[5] - b[4]));
  return {placed[0] / placed[3], placed[1] / placed[3], placed[2] / placed[3],
          diagonal / 2 * largestScale(&matrix->Element[0][0])};
}
}  // namespace

vtkStandardNewMacro(PartBatchProp);

PartBatchProp::PartBatchProp() : _merged(vtkSmartPointer<vtkPolyData>::New()) {}

PartBatchProp::~PartBatchProp() {
  if (GetMapper()) GetMapper()->RemoveObservers(vtkCommand::UpdateShaderEvent);
}

bool PartBatchProp::Look::operator==(const Look& o) const {
  return name == o.name && type == o.type && p[0] == o.p[0] && p[1] == o.p[1] && p[2] == o.p[2] && size == o.size &&
         color == o.color && lineWidth == o.lineWidth && visible == o.visible && highlight == o.highlight &&
         advanced == o.advanced && axis == o.axis;
}

std::string PartBatchProp::batchKey(const PartDrawable& part) {
  const int type = part.getPartType();
  if (type < PartDrawable::PointPart || type > PartDrawable::PlaneProbePart) return std::string();
  BaseAttributes* base = part.hasBaseAttributes();
  if (base && base->getOpacity() < 1.0) return std::string();
  if (AnimationAttributes* animation = part.hasAnimationAttributes())
    if (animation->getAnimationEnabled()) return std::string();
  if (part.getImageDataNode()) return std::string();
  LineAttributes* line = part.hasLineAttributes();
  char key[96];
  std::snprintf(key, sizeof key, "%s %.17g %d", PartDrawable::partTypeName(type), line ? line->getLineWidth() : 1.0,
                base && base->getAdvancedRenderingEnabled() ? 1 : 0);
  return key;
}

PartBatchProp::Look PartBatchProp::lookOf(const PartDrawable& part) {
  Look look;
  look.name = part.getName();
  look.type = part.getPartType();
  look.p[0] = part.getP0();
  look.p[1] = part.getP1();
  look.p[2] = part.getP2();
  look.size = part.getSize();
  BaseAttributes* base = part.hasBaseAttributes();
  look.color = base ? base->getColor() : Vec3{0.8, 0.8, 0.8};
  look.visible = !base || base->getVisibility();
  look.highlight = base && base->getHighlightEnabled();
  look.advanced = base && base->getAdvancedRenderingEnabled();
  LineAttributes* line = part.hasLineAttributes();
  look.lineWidth = line ? line->getLineWidth() : 1.0;
  BoundedPlaneAxisAttribute* axis = part.hasBoundedPlaneAxisAttribute();
  look.axis = axis && axis->getShowAxis();
  return look;
}

DrawableProp* PartBatchProp::findMember(const std::string& key) const {
  auto it = _byKey.find(key);
  return it == _byKey.end() ? nullptr : _memberProps[it->second].GetPointer();
}

void PartBatchProp::collectDrawableProps(vtkPropCollection* props, std::vector<DrawableProp*>& out) {
  if (!props) return;
  vtkCollectionSimpleIterator it;
  props->InitTraversal(it);
  while (vtkProp* prop = props->GetNextProp(it)) {
    if (auto* drawable = DrawableProp::SafeDownCast(prop)) {
      out.push_back(drawable);
    } else if (auto* batch = PartBatchProp::SafeDownCast(prop)) {
      for (const auto& member : batch->_memberProps)
        if (member) out.push_back(member);
    }
  }
}

bool PartBatchProp::setParts(const std::vector<Part>& parts, const DrawablePropContext& context) {
  if (!GetMapper()) {
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(_merged);
    mapper->SetClippingPlanes(context.clippingPlanes);
    // The points' colours stand for the property's colour: VTK's shader takes them for the
    // ambient and the diffuse colour alike, as it takes a part's own prop's colour.
    mapper->SetColorModeToDirectScalars();
    mapper->SetScalarModeToUsePointData();
    mapper->ScalarVisibilityOn();
    mapper->AddObserver(vtkCommand::UpdateShaderEvent, this, &PartBatchProp::setDotUniforms);
    SetMapper(mapper);
  }
  if (!_impostorMapper && !parts.empty() && parts.front().drawable->getPartType() == PartDrawable::PointPart) {
    // The same points as the dots, in their own colours, each part's radius its sphere's.
    auto impostors = vtkSmartPointer<vtkOpenGLSphereMapper>::New();
    impostors->SetInputData(_merged);
    impostors->SetScaleArray(DotRadii);
    impostors->SetClippingPlanes(context.clippingPlanes);
    impostors->SetColorModeToDirectScalars();
    impostors->SetScalarModeToUsePointData();
    impostors->ScalarVisibilityOn();
    if (auto* shader = vtkOpenGLShaderProperty::SafeDownCast(GetShaderProperty()))
      shader->AddVertexShaderReplacement(ImpostorRadius, true, ImpostorScaledRadius, false);
    _impostorMapper = impostors;
  }
  // Members are never drawn: parts of one geometry share a mapper.
  DrawablePropContext memberContext = context;
  memberContext.sharedMappers = &_memberMappers;
  bool changed = parts.size() != _members.size();
  std::vector<Member> members(parts.size());
  std::vector<vtkSmartPointer<DrawableProp>> props(parts.size());
  std::unordered_map<std::string, size_t> byKey;
  byKey.reserve(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    members[i].key = parts[i].key;
    members[i].look = lookOf(*parts[i].drawable);
    byKey[parts[i].key] = i;
    auto old = _byKey.find(parts[i].key);
    if (old != _byKey.end() && _members[old->second].look == members[i].look && _memberProps[old->second]) {
      props[i] = _memberProps[old->second];
      changed = changed || old->second != i;
      continue;
    }
    changed = true;
    props[i] = DrawableProp::SafeDownCast(DrawablePropFactory::build(*parts[i].drawable, memberContext));
  }
  // Other parts' spheres, measured here rather than where the render thread may rebuild.
  for (size_t i = 0; i < parts.size(); ++i)
    if (members[i].look.type != PartDrawable::PointPart && props[i] && props[i]->GetMapper())
      if (auto* data = vtkPolyData::SafeDownCast(props[i]->GetMapper()->GetInputDataObject(0, 0)))
        members[i].sphere = boundingSphere(data->GetBounds(), props[i]->GetMatrix());
  _members.swap(members);
  _memberProps.swap(props);
  _byKey.swap(byKey);
  // Every resolution's spheres are built here, so that the render thread, which changes the
  // resolution while it draws, only looks them up: a sphere source run there, inside a drawing,
  // put out no points, and the batch drew nothing from its first change of resolution on.
  if (!_members.empty() && _members.front().look.type == PartDrawable::PointPart)
    for (size_t i = 0; i < _members.size(); ++i)
      if (i == 0 || _members[i].look.size != _members[i - 1].look.size)
        for (int resolution : DrawablePropFactory::PointPartResolutions)
          DrawablePropFactory::pointPartSphere(_members[i].look.size / 2, resolution);
  // The mappers of geometries no member shows any more.
  for (auto it = _memberMappers.begin(); it != _memberMappers.end();)
    it = it->second->GetReferenceCount() == 1 ? _memberMappers.erase(it) : std::next(it);
  if (changed) rebuild();
  return changed;
}

void PartBatchProp::rebuild() {
  // Sizes first, so that every array is allocated once.
  vtkIdType pointCount = 0;
  vtkIdType cellCount[4] = {0, 0, 0, 0}, idCount[4] = {0, 0, 0, 0};
  bool normals = false;
  std::vector<DrawableProp*> shown;
  std::vector<vtkPolyData*> shownData;
  const std::vector<int>& resolutions = DrawablePropFactory::PointPartResolutions;
  const bool pointParts = !_members.empty() && _members.front().look.type == PartDrawable::PointPart;
  // A new batch of point parts starts as dots (see the header); a batch of other parts draws
  // their own lines (0), from the start, or dots.
  if (pointParts && _resolution <= 0) _resolution = Dots;
  else if (!pointParts && _resolution != Dots) _resolution = 0;
  const bool dots = _resolution == Dots;
  // Dots and impostors alike are one point a part, at its centre, with its radius.
  const bool onePoint = dots || _resolution == Impostors;
  _spheres.clear();
  for (size_t i = 0; i < _memberProps.size(); ++i) {
    DrawableProp* member = _memberProps[i];
    if (!member || !member->GetVisibility() || !member->GetMapper()) continue;
    auto* data = vtkPolyData::SafeDownCast(member->GetMapper()->GetInputDataObject(0, 0));
    if (!data || data->GetNumberOfPoints() == 0) continue;
    if (pointParts) {
      const double* m = &member->GetMatrix()->Element[0][0];
      const double radius = _members[i].look.size / 2;
      _spheres.push_back({m[3], m[7], m[11], radius * largestScale(m)});
      // A member holds the finest sphere; the batch draws the resolution its size on screen asks.
      if (!onePoint && _resolution != resolutions.back()) data = DrawablePropFactory::pointPartSphere(radius, _resolution);
    } else {
      _spheres.push_back(_members[i].sphere);
    }
    if (shown.empty()) {
      normals = !onePoint && data->GetPointData()->GetNormals() != nullptr;
      GetProperty()->DeepCopy(member->GetProperty());
    }
    shown.push_back(member);
    shownData.push_back(data);
    if (onePoint) {
      ++pointCount;
      ++cellCount[0];
      ++idCount[0];
      continue;
    }
    pointCount += data->GetNumberOfPoints();
    vtkCellArray* cells[4] = {data->GetVerts(), data->GetLines(), data->GetPolys(), data->GetStrips()};
    for (int k = 0; k < 4; ++k) {
      cellCount[k] += cells[k]->GetNumberOfCells();
      idCount[k] += cells[k]->GetNumberOfConnectivityIds();
    }
  }
  auto merged = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(pointCount);
  auto colors = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colors->SetName("PartColors");
  colors->SetNumberOfComponents(3);
  colors->SetNumberOfTuples(pointCount);
  vtkSmartPointer<vtkFloatArray> normalArray, radii;
  if (normals) {
    normalArray = vtkSmartPointer<vtkFloatArray>::New();
    normalArray->SetName("Normals");
    normalArray->SetNumberOfComponents(3);
    normalArray->SetNumberOfTuples(pointCount);
  }
  // A lit sphere's pixels, where the head light falls on it, average its ambient part and two
  // thirds of its diffuse part (the mean of the facing cosine over its disc); a line is lit as
  // if it faced the eye, and so are a plane section's or probe's frame lines: a dot is drawn
  // unlit in that tone.
  double tone = 1.0;
  if (dots) {
    vtkProperty* look = GetProperty();
    const double facing = pointParts && look->GetLighting() ? 2.0 / 3.0 : 1.0;
    tone = std::min(1.0, look->GetAmbient() + look->GetDiffuse() * facing);
    look->LightingOff();
    look->SetAmbient(1.0);
    look->SetDiffuse(0.0);
    look->SetSpecular(0.0);
    look->SetPointSize(1.0f);
    look->SetRenderPointsAsSpheres(false);
  }
  if (onePoint) {
    radii = vtkSmartPointer<vtkFloatArray>::New();
    radii->SetName(DotRadii);
    radii->SetNumberOfTuples(pointCount);
  }
  // A batch's ids fit 32 bits (at most MaxParts parts): half the memory of VTK's default.
  vtkSmartPointer<vtkTypeInt32Array> offsets[4], connectivity[4];
  for (int k = 0; k < 4; ++k) {
    offsets[k] = vtkSmartPointer<vtkTypeInt32Array>::New();
    offsets[k]->SetNumberOfValues(cellCount[k] + 1);
    offsets[k]->SetValue(0, 0);
    connectivity[k] = vtkSmartPointer<vtkTypeInt32Array>::New();
    connectivity[k]->SetNumberOfValues(idCount[k]);
  }
  vtkIdType pointAt = 0, cellAt[4] = {0, 0, 0, 0}, idAt[4] = {0, 0, 0, 0};
  for (size_t m = 0; m < shown.size(); ++m) {
    vtkPolyData* data = shownData[m];
    // Members are placed by their prop's matrix (a point part's position): the merged points
    // are where the member's prop would have drawn them.
    vtkMatrix4x4* matrix = shown[m]->GetMatrix();
    const double* rgb = shown[m]->GetProperty()->GetColor();
    unsigned char color[3];
    for (int i = 0; i < 3; ++i)
      color[i] = static_cast<unsigned char>(std::lround(std::min(1.0, std::max(0.0, rgb[i] * tone)) * 255.0));
    if (onePoint) {
      const std::array<double, 4>& sphere = _spheres[m];
      points->SetPoint(pointAt, sphere[0], sphere[1], sphere[2]);
      colors->SetTypedTuple(pointAt, color);
      radii->SetValue(pointAt, static_cast<float>(sphere[3]));
      connectivity[0]->SetValue(idAt[0]++, vtkTypeInt32(pointAt));
      offsets[0]->SetValue(++cellAt[0], vtkTypeInt32(idAt[0]));
      ++pointAt;
      continue;
    }
    vtkDataArray* memberNormals = data->GetPointData()->GetNormals();
    const vtkIdType n = data->GetNumberOfPoints();
    for (vtkIdType i = 0; i < n; ++i) {
      double p[4] = {0.0, 0.0, 0.0, 1.0};
      data->GetPoint(i, p);
      double placed[4];
      matrix->MultiplyPoint(p, placed);
      points->SetPoint(pointAt + i, placed[0] / placed[3], placed[1] / placed[3], placed[2] / placed[3]);
      colors->SetTypedTuple(pointAt + i, color);
      if (normals) {
        double normal[3] = {0.0, 0.0, 1.0};
        if (memberNormals) memberNormals->GetTuple(i, normal);
        double turned[4] = {normal[0], normal[1], normal[2], 0.0}, out[4];
        matrix->MultiplyPoint(turned, out);
        normalArray->SetTuple3(pointAt + i, out[0], out[1], out[2]);
      }
    }
    vtkCellArray* cells[4] = {data->GetVerts(), data->GetLines(), data->GetPolys(), data->GetStrips()};
    for (int k = 0; k < 4; ++k) {
      if (cells[k]->GetNumberOfCells() == 0) continue;
      auto it = vtk::TakeSmartPointer(cells[k]->NewIterator());
      for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
        vtkIdType size;
        const vtkIdType* ids;
        it->GetCurrentCell(size, ids);
        for (vtkIdType j = 0; j < size; ++j) connectivity[k]->SetValue(idAt[k]++, vtkTypeInt32(ids[j] + pointAt));
        offsets[k]->SetValue(++cellAt[k], vtkTypeInt32(idAt[k]));
      }
    }
    pointAt += n;
  }
  merged->SetPoints(points);
  merged->GetPointData()->SetScalars(colors);
  if (normals) merged->GetPointData()->SetNormals(normalArray);
  if (radii) merged->GetPointData()->AddArray(radii);
  for (int k = 0; k < 4; ++k) {
    if (cellCount[k] == 0) continue;
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->SetData(offsets[k], connectivity[k]);
    if (k == 0) merged->SetVerts(cells);
    else if (k == 1) merged->SetLines(cells);
    else if (k == 2) merged->SetPolys(cells);
    else merged->SetStrips(cells);
  }
  // The mapper keeps its input: the merged data changes in place.
  _merged->ShallowCopy(merged);
  useDotShader(dots);
  GetMapper()->Update();
  SetVisibility(!shown.empty());
}

void PartBatchProp::useDotShader(bool dots) {
  if (dots == _dotShader) return;
  _dotShader = dots;
  auto* shader = vtkOpenGLShaderProperty::SafeDownCast(GetShaderProperty());
  auto* mapper = vtkPolyDataMapper::SafeDownCast(GetMapper());
  if (!shader || !mapper) return;
  if (dots) {
    mapper->MapDataArrayToVertexAttribute(DotRadiusAttribute, DotRadii, vtkDataObject::FIELD_ASSOCIATION_POINTS);
    shader->AddVertexShaderReplacement("//VTK::PositionVC::Dec", true, DotDeclarations, false);
    shader->AddVertexShaderReplacement("//VTK::PositionVC::Impl", true, DotPosition, false);
  } else {
    mapper->RemoveVertexAttributeMapping(DotRadiusAttribute);
    shader->ClearVertexShaderReplacement("//VTK::PositionVC::Dec", true);
    shader->ClearVertexShaderReplacement("//VTK::PositionVC::Impl", true);
  }
}

void PartBatchProp::setDotUniforms(vtkObject*, unsigned long, void* program) {
  auto* shader = static_cast<vtkShaderProgram*>(program);
  if (_dotShader && shader && shader->IsUniformUsed(DotEyeUniform)) shader->SetUniform3f(DotEyeUniform, _eye);
}

int PartBatchProp::chooseResolution(const std::vector<int>& resolutions, double radiusPixels, int current) {
  if (resolutions.empty() || !(radiusPixels > 0.0)) return current;
  // A chord of a circle of radius r cut into n pieces is 2 r sin(pi / n) long.
  const double needed = radiusPixels <= 0.5 ? 0.0 : M_PI / std::asin(0.5 / radiusPixels);
  const auto fit = std::lower_bound(resolutions.begin(), resolutions.end(), needed);
  const int wanted = fit == resolutions.end() ? resolutions.back() : *fit;
  const auto at = std::find(resolutions.begin(), resolutions.end(), current);
  if (at == resolutions.end() || wanted >= current) return wanted;
  // Coarser: only once the spheres are well inside the next coarser class.
  return needed <= 0.75 * *(at - 1) ? wanted : current;
}

int PartBatchProp::chooseRepresentation(const std::vector<int>& resolutions, double radiusPixels, int current) {
  if (!(radiusPixels > 0.0)) return current;
  if (radiusPixels < DotRadius && (current == Dots || radiusPixels <= 0.75 * DotRadius)) return Dots;
  if (resolutions.empty()) return current == Dots ? 0 : current;
  return chooseResolution(resolutions, radiusPixels, current == Dots ? resolutions.front() : current);
}

double PartBatchProp::largestProjectedRadius(vtkRenderer* renderer) {
  auto* camera = renderer ? vtkOpenGLCamera::SafeDownCast(renderer->GetActiveCamera()) : nullptr;
  if (!camera) return -1.0;
  vtkMatrix4x4 *wcvc = nullptr, *vcdc = nullptr, *wcdc = nullptr;
  vtkMatrix3x3* normal = nullptr;
  camera->GetKeyMatrices(renderer, wcvc, normal, vcdc, wcdc);
  // VTK keeps these matrices transposed for OpenGL.
  double view[16];
  vtkMatrix4x4::Transpose(wcvc->GetData(), view);
  double toView[16];
  vtkMatrix4x4::Multiply4x4(view, GetMatrix()->GetData(), toView);
  const double scale = largestScale(toView);
  double fromView[16];
  vtkMatrix4x4::Invert(toView, fromView);
  for (int k = 0; k < 3; ++k) _eye[k] = static_cast<float>(fromView[4 * k + 3] / fromView[15]);
  // Pixels per unit of tangent, across and up: the projection's diagonal times half the view.
  const int* size = renderer->GetSize();
  const double* projection = vcdc->GetData();
  const double perTangent = std::max(std::abs(projection[0]) * size[0], std::abs(projection[5]) * size[1]) * 0.5;
  double largest = -1.0;
  for (const auto& sphere : _spheres) {
    const double depth = -(toView[8] * sphere[0] + toView[9] * sphere[1] + toView[10] * sphere[2] + toView[11]);
    const double radius = sphere[3] * scale;
    if (depth + radius <= 0.0) continue;  // wholly behind the eye
    if (depth <= radius) return std::numeric_limits<double>::infinity();
    largest = std::max(largest, radius / depth * perTangent);
  }
  return largest;
}

void PartBatchProp::Render(vtkRenderer* renderer, vtkMapper* mapper) {
  if (mapper == GetMapper() && !_spheres.empty()) {
    const bool pointParts = _members.front().look.type == PartDrawable::PointPart;
    static const std::vector<int> none;
    const std::vector<int>& resolutions = pointParts ? DrawablePropFactory::PointPartResolutions : none;
    const double radius = largestProjectedRadius(renderer);
    // Impostors stand for the finest spheres: facets in their place are a coarser look.
    int wanted = chooseRepresentation(resolutions, radius,
                                      _resolution == Impostors ? resolutions.back() : _resolution);
    // Within the batch's share of the triangles (the spheres were built in setParts), or
    // impostors; the coarsest spheres over it while one reaches the eye.
    const auto triangles = [&](int resolution) {
      return long(_spheres.size()) *
             DrawablePropFactory::pointPartSphere(_members.front().look.size / 2, resolution)->GetNumberOfPolys();
    };
    // The impostors' triangles are clipped whole, by their centres: clipped parts take spheres.
    vtkPlaneCollection* planes = GetMapper()->GetClippingPlanes();
    const bool clipped = planes && planes->GetNumberOfItems() > 0;
    auto at = std::find(resolutions.begin(), resolutions.end(), wanted);
    if (at != resolutions.end() && triangles(wanted) > _triangleBudget) {
      if (std::isfinite(radius) && !clipped) {
        wanted = Impostors;
      } else {
        for (; at != resolutions.begin() && triangles(*at) > _triangleBudget; --at) wanted = *(at - 1);
      }
    }
    // Detail grows with the resolution, impostors above every sphere's; a batch of other parts'
    // own geometry (0) is its finest.
    const auto detail = [](int resolution) {
      return resolution == 0 ? std::numeric_limits<int>::max()
                             : resolution == Impostors ? std::numeric_limits<int>::max() - 1 : resolution;
    };
    int next = _resolution;
    if (_resolution == Impostors && clipped) {
      next = wanted;
    } else if (detail(wanted) < detail(_resolution)) {
      _coarserWanted = _coarserRuns == 0 ? wanted : std::max(_coarserWanted, wanted);
      if (++_coarserRuns >= CoarserRuns) next = _coarserWanted;
    } else {
      next = wanted;
      _coarserRuns = 0;
    }
    if (next != _resolution) {
      _resolution = next;
      _coarserRuns = 0;
      rebuild();
    }
  }
  if (mapper == GetMapper() && _resolution == Impostors && _impostorMapper) mapper = _impostorMapper;
  vtkOpenGLActor::Render(renderer, mapper);
}

void PartBatchProp::ReleaseGraphicsResources(vtkWindow* window) {
  if (_impostorMapper) _impostorMapper->ReleaseGraphicsResources(window);
  vtkOpenGLActor::ReleaseGraphicsResources(window);
}

}  // namespace kvg
