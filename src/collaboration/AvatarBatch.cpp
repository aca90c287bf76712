/*
 * Draws a list of member actors as a few merged meshes. refresh runs first in both render passes
 * and in the translucency query. Once per invalidation it compares each member with its Shown
 * snapshot in changed(). On any difference, rebuild() groups the visible mergeable members by the
 * key from lookOf and packs their geometry, already placed by their matrices, into one Mesh per
 * key. Members that mergeableInput rejects go to _unmerged and are drawn through their own actors,
 * which asItself unhides briefly. Dense, untextured members that look small from the eye are
 * swapped for a decimated copy, cached per source mesh in _coarse.
 */
#include "AvatarBatch.h"

#include <vtkAlgorithm.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkCamera.h>
#include <vtkPolyDataNormals.h>
#include <vtkQuadricDecimation.h>
#include <vtkRenderer.h>
#include <vtkTexture.h>
#include <vtkTriangleFilter.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "FreezablePipeline.h"
#include "OpenVRActor.h"
#include "OpenVRTexture.h"

vtkStandardNewMacro(AvatarBatch);

namespace {

// The member's geometry, its pipeline brought up to date as its own drawing would; null when
// the batch cannot draw it (another mapper, no points, colours or textures of its own).
vtkPolyData* mergeableInput(OpenVRActor* actor) {
  // The merged mesh has one plain mapper and no backface property or clipping planes, so a member
  // that needs any of these is drawn by itself.
  auto* mapper = vtkPolyDataMapper::SafeDownCast(actor->GetMapper());
  if (!mapper || actor->GetBackfaceProperty() || mapper->GetNumberOfClippingPlanes() > 0) return nullptr;
  // Updates the producer so that GetInput returns current geometry; data set directly, with no
  // connection, is used as it is.
  if (mapper->GetNumberOfInputConnections(0) > 0)
    if (vtkAlgorithm* producer = mapper->GetInputAlgorithm()) producer->Update();
  vtkPolyData* data = mapper->GetInput();
  if (!data || data->GetNumberOfPoints() == 0) return nullptr;
  vtkProperty* p = actor->GetProperty();
  // Property textures and PBR shading make a member unmergeable; only the actor's single
  // GetTexture texture is carried into a look.
  if (p->GetNumberOfTextures() > 0 || p->GetInterpolation() == VTK_PBR) return nullptr;
  // The merge writes each point's diffuse colour as scalars, so a member coloured by its own
  // scalars, or by a non-default scalar mode, would lose them.
  if (mapper->GetScalarVisibility() &&
      (data->GetPointData()->GetScalars() || data->GetCellData()->GetScalars() ||
       mapper->GetScalarMode() != VTK_SCALAR_MODE_DEFAULT))
    return nullptr;
  // Only point normals are transformed and written; cell normals have no place in the merged mesh.
  if (data->GetCellData()->GetNormals()) return nullptr;
  // A textured member without texture coordinates could not fill the merged tcoords array.
  if (actor->GetTexture() && !data->GetPointData()->GetTCoords()) return nullptr;
  return data;
}

// The cache's wrappers of one GL texture draw alike: members textured by different wrappers of
// one cached texture share a mesh. A texture that holds or uploads an image of its own, or
// that is not the VR texture, is told apart by its object.
std::string textureKey(vtkTexture* texture) {
  char key[160];
  auto* vr = OpenVRTexture::SafeDownCast(texture);
  if (!vr || vr->GetOwnsHandle() || vr->GetIndex() == 0 || !vr->IsFilled() ||
      vr->GetNumberOfInputConnections(0) > 0) {
    std::snprintf(key, sizeof(key), "%p", static_cast<void*>(texture));
    return key;
  }
  // Cached wrappers key by GL index plus every flag that changes sampling or blending, so two
  // wrappers of one index with different interpolation fall into different looks.
  std::snprintf(key, sizeof(key), "gl%u %d %d%d%d%d %d%d", vr->GetIndex(), vr->GetTranslucencyMode(),
                vr->GetInterpolate(), vr->GetRepeat(), vr->GetEdgeClamp(), vr->GetMipmap(), vr->GetBlendingMode(),
                vr->GetPremultipliedAlpha() ? 1 : 0);
  return key;
}

bool sameColor(const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Members of equal looks share a merged mesh. The colour is each point's unless the member's
// ambient and diffuse colours differ.
std::string lookOf(OpenVRActor* actor, vtkPolyData* data) {
  vtkProperty* p = actor->GetProperty();
  char key[512];
  const double* s = p->GetSpecularColor();
  const double* fog = actor->GetFogColor();
  // %.17g makes any difference in a double a different key. The key also records whether normals
  // and a texture exist, because rebuild sizes those arrays from a look's first member alone.
  int n = std::snprintf(
      key, sizeof(key), "%s|%d%d|%d %d %d|%.17g %.17g %.17g %.17g %.17g %.17g %.17g|%.17g|%g %g|%d%d%d%d%d|%d %d|%d %g %g %g",
      textureKey(actor->GetTexture()).c_str(), data->GetPointData()->GetNormals() != nullptr,
      actor->GetTexture() != nullptr, p->GetLighting() ? 1 : 0, p->GetInterpolation(), p->GetRepresentation(),
      p->GetAmbient(), p->GetDiffuse(), p->GetSpecular(), p->GetSpecularPower(), s[0], s[1], s[2], p->GetOpacity(),
      p->GetLineWidth(), p->GetPointSize(), p->GetBackfaceCulling(), p->GetFrontfaceCulling(),
      p->GetEdgeVisibility(), p->GetRenderLinesAsTubes(), p->GetRenderPointsAsSpheres(),
      actor->GetTranslucencyMode(), actor->GetDepthTestDisabled(), actor->GetFogColorOverride() ? 1 : 0, fog[0],
      fog[1], fog[2]);
  // snprintf returns the length it wanted to write; clamping keeps a truncated key inside the
  // buffer and turns a negative error return into an empty string.
  std::string look(key, size_t(std::max(0, std::min(n, int(sizeof(key)) - 1))));
  // Equal ambient and diffuse colours go per point, so members of different colours share a mesh;
  // otherwise both colours enter the key and point colours are switched off in rebuild.
  if (!sameColor(p->GetAmbientColor(), p->GetDiffuseColor())) {
    const double* a = p->GetAmbientColor();
    const double* d = p->GetDiffuseColor();
    n = std::snprintf(key, sizeof(key), "|own %.17g %.17g %.17g %.17g %.17g %.17g", a[0], a[1], a[2], d[0], d[1], d[2]);
    look.append(key, size_t(std::max(0, std::min(n, int(sizeof(key)) - 1))));
  }
  return look;
}

unsigned char channel(double v) {
  // The negated test also sends NaN to 0; for example 0.5 gives lround(127.5) = 128.
  if (!(v > 0.0)) return 0;
  if (v >= 1.0) return 255;
  return static_cast<unsigned char>(std::lround(v * 255.0));
}

// Appends the cells of one kind, their point ids moved by offset.
void appendCells(vtkCellArray* from, vtkCellArray* to, vtkIdType offset) {
  if (!from || from->GetNumberOfCells() == 0) return;
  vtkIdType count = 0;
  const vtkIdType* ids = nullptr;
  std::vector<vtkIdType> moved;
  for (from->InitTraversal(); from->GetNextCell(count, ids);) {
    // The traversal hands out read-only ids, so each cell is shifted in a scratch copy.
    moved.assign(ids, ids + count);
    for (vtkIdType& id : moved) id += offset;
    to->InsertNextCell(count, moved.data());
  }
}

// Renders an actor that shows nothing to the renderer as itself, for once.
template <typename Draw>
auto asItself(OpenVRActor* actor, Draw draw) {
  // Clears the flag only around the call, so the renderer's own pass still skips the actor.
  actor->SetShowsNothing(false);
  auto result = draw();
  actor->SetShowsNothing(true);
  return result;
}

// What the renderer's translucent pass would draw of the actor (see kvg::OpenGLRenderer): an
// actor that draws itself whole in the opaque pass adds nothing to it.
bool addsTranslucentWork(vtkActor* actor) {
  if (!actor->HasTranslucentPolygonalGeometry()) return false;
  return actor->vtkActor::HasTranslucentPolygonalGeometry() || !actor->HasOpaqueGeometry();
}

}  // namespace

AvatarBatch::AvatarBatch() {
  _bounds[0] = _bounds[2] = _bounds[4] = 0.0;
  _bounds[1] = _bounds[3] = _bounds[5] = 0.0;
  PickableOff();
}

AvatarBatch::~AvatarBatch() {
  // Hands drawing back to each member, which would otherwise stay invisible once the batch is
  // gone.
  for (auto& member : _members) member->SetShowsNothing(false);
}

// Render thread.
void AvatarBatch::setMembers(const std::vector<OpenVRActor*>& members) {
  // Any call schedules a fresh check at the next drawing, even when the list is unchanged.
  _checked = false;
  bool same = members.size() == _members.size();
  for (size_t i = 0; same && i < members.size(); ++i) same = members[i] == _members[i].GetPointer();
  if (same) return;
  // Old members are unhidden first so that a dropped one draws itself again; kept ones are hidden
  // again just below.
  for (auto& member : _members) member->SetShowsNothing(false);
  _members.assign(members.begin(), members.end());
  for (auto& member : _members) member->SetShowsNothing(true);
  // Fresh snapshots read as not visible, so every visible member counts as changed;
  // _membersChanged forces a rebuild even when all are hidden.
  _shown.assign(_members.size(), Shown());
  _membersChanged = true;
}

int AvatarBatch::meshCount() const {
  int count = 0;
  for (const auto& entry : _meshes)
    if (entry.second.used) ++count;
  return count;
}

bool AvatarBatch::changed() {
  bool any = false;
  // Every snapshot is updated while comparing, so the loop never stops at the first difference.
  for (size_t i = 0; i < _members.size(); ++i) {
    OpenVRActor* actor = _members[i];
    Shown& was = _shown[i];
    const bool visible = actor->GetVisibility() != 0;
    if (visible != was.visible) any = true;
    was.visible = visible;
    if (!visible) continue;
    vtkPolyData* data = mergeableInput(actor);
    // Modification times catch edits made in place, where the pointers stay equal.
    const unsigned long dataTime = data ? data->GetMTime() : 0;
    const unsigned long propertyTime = actor->GetProperty()->GetMTime();
    double matrix[16];
    // A byte compare of the whole matrix: any movement at all causes a rebuild.
    vtkMatrix4x4::DeepCopy(matrix, actor->GetMatrix());
    if (data != was.data || dataTime != was.dataTime || propertyTime != was.propertyTime ||
        actor->GetTexture() != was.texture || std::memcmp(matrix, was.matrix, sizeof(matrix)) != 0)
      any = true;
    std::memcpy(was.matrix, matrix, sizeof(matrix));
    // Textured members are never coarse; the test uses the matrix just stored and this drawing's
    // eye.
    const bool coarse = data && !actor->GetTexture() && coarseFor(was, data);
    if (coarse != was.coarse) any = true;
    was.coarse = coarse;
    was.data = data;
    was.dataTime = dataTime;
    was.propertyTime = propertyTime;
    was.texture = actor->GetTexture();
  }
  return any;
}

bool AvatarBatch::coarseFor(const Shown& shown, vtkPolyData* data) const {
  // No eye yet, or at most 200 points, keeps the full mesh.
  if (!_eyeKnown || data->GetNumberOfPoints() <= CoarsePoints) return false;
  const double* b = data->GetBounds();
  const double* m = shown.matrix;
  const double centre[3] = {(b[0] + b[1]) / 2, (b[2] + b[3]) / 2, (b[4] + b[5]) / 2};
  double scale = 0.0, distance = 0.0;
  // The largest column length of the linear part bounds the box under non-uniform scale. Example:
  // a 0.05 m cube at unit scale 3 m away gives radius 0.5·√0.0075 ≈ 0.043. Since 0.087 < 0.05·3 =
  // 0.15, it is drawn coarse.
  for (int c = 0; c < 3; ++c)
    scale = std::max(scale, std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]));
  for (int r = 0; r < 3; ++r) {
    const double x = m[4 * r] * centre[0] + m[4 * r + 1] * centre[1] + m[4 * r + 2] * centre[2] + m[4 * r + 3];
    distance += (x - _eye[r]) * (x - _eye[r]);
  }
  const double radius = 0.5 * scale * std::sqrt((b[1] - b[0]) * (b[1] - b[0]) + (b[3] - b[2]) * (b[3] - b[2]) +
                                                (b[5] - b[4]) * (b[5] - b[4]));
  // A non-finite radius never counts as coarse.
  return std::isfinite(radius) && 2.0 * radius < CoarseAngle * std::sqrt(distance);
}

// Render thread.
vtkPolyData* AvatarBatch::coarseCopy(vtkPolyData* data) {
  Coarse& entry = _coarse[data];
  // The map is keyed by raw pointer. A freed mesh, or a new one at a reused address, fails the
  // weak source check, and so does one changed since, so the copy is rebuilt.
  if (entry.copy && entry.source == data && entry.time == data->GetMTime()) return entry.copy;
  // Drop the copies of meshes that are gone.
  for (auto it = _coarse.begin(); it != _coarse.end();)
    it = it->second.source || it->first == data ? std::next(it) : _coarse.erase(it);
  Coarse& fresh = _coarse[data];
  fresh.source = data;
  fresh.time = data->GetMTime();
  // Made within a drawing: the thread's pipelines may be frozen between frames.
  RestoreThreadFlag thawed(false);
  vtkNew<vtkTriangleFilter> triangles;
  triangles->SetInputData(data);
  // Lines and verts are dropped here; a source that has them falls back to itself below.
  triangles->PassLinesOff();
  triangles->PassVertsOff();
  vtkNew<vtkQuadricDecimation> decimate;
  decimate->SetInputConnection(triangles->GetOutputPort());
  // Aims to remove 85 % of the triangles: 2000 become about 300.
  decimate->SetTargetReduction(0.85);
  decimate->VolumePreservationOn();
  vtkSmartPointer<vtkPolyData> copy;
  // Normals are recomputed only when the source had them, because the look key and merged arrays
  // depend on their presence. With splitting off, the filter adds no duplicate points.
  if (data->GetPointData()->GetNormals()) {
    vtkNew<vtkPolyDataNormals> normals;
    normals->SetInputConnection(decimate->GetOutputPort());
    normals->SplittingOff();
    normals->ConsistencyOff();
    normals->Update();
    copy = normals->GetOutput();
  } else {
    decimate->Update();
    copy = decimate->GetOutput();
  }
  // A mesh that does not shrink, or loses its lines, is drawn as it is.
  if (!copy || copy->GetNumberOfPoints() == 0 || copy->GetNumberOfPoints() >= data->GetNumberOfPoints() ||
      data->GetNumberOfLines() > 0 || data->GetNumberOfVerts() > 0)
    copy = data;
  fresh.copy = copy;
  return fresh.copy;
}

// Render thread.
void AvatarBatch::refresh(vtkViewport* viewport) {
  // The eye is taken from the active camera only when one exists, so asking never creates a
  // camera; a null viewport keeps the last eye.
  if (auto* renderer = vtkRenderer::SafeDownCast(viewport))
    if (vtkCamera* camera = renderer->IsActiveCameraCreated() ? renderer->GetActiveCamera() : nullptr) {
      camera->GetPosition(_eye);
      _eyeKnown = true;
    }
  // The first entry of a drawing does the check; the other pass and both eyes then reuse the
  // meshes until invalidate or setMembers.
  if (_checked) return;
  _checked = true;
  // changed() is always evaluated first, so the snapshots are refreshed even when _membersChanged
  // alone would rebuild.
  if (changed() || _membersChanged) rebuild();
  _membersChanged = false;
}

void AvatarBatch::rebuild() {
  // Members without mergeable data are drawn by their own actors; the rest group by look, in
  // member order.
  _unmerged.clear();
  std::map<std::string, std::vector<size_t>> looks;
  for (size_t i = 0; i < _members.size(); ++i) {
    if (!_shown[i].visible) continue;
    OpenVRActor* actor = _members[i];
    auto* data = static_cast<vtkPolyData*>(_shown[i].data);
    if (!data) {
      _unmerged.push_back(actor);
      continue;
    }
    looks[lookOf(actor, data)].push_back(i);
  }
  // Meshes of looks absent this time stay in the map unused, so drawing and bounds skip them and
  // their actor is reused if the look returns.
  for (auto& entry : _meshes) entry.second.used = false;
  for (const auto& look : looks) {
    Mesh& mesh = _meshes[look.first];
    OpenVRActor* first = _members[look.second.front()];
    vtkProperty* p = first->GetProperty();
    // The first member decides property, texture, normals and colouring for the whole look.
    const bool pointColors = sameColor(p->GetAmbientColor(), p->GetDiffuseColor());
    const bool normals = static_cast<vtkPolyData*>(_shown[look.second.front()].data)->GetPointData()->GetNormals();
    const bool textured = first->GetTexture() != nullptr;
    if (!mesh.actor) {
      mesh.actor = vtkSmartPointer<OpenVRActor>::New();
      mesh.data = vtkSmartPointer<vtkPolyData>::New();
      vtkNew<vtkPolyDataMapper> mapper;
      mapper->SetInputData(mesh.data);
      // Direct scalars: the byte colours are drawn as given, not through a lookup table.
      mapper->SetColorModeToDirectScalars();
      mapper->SetScalarModeToUsePointData();
      mesh.actor->SetMapper(mapper);
      mesh.actor->PickableOff();
      mesh.actor->SetPropertyKeys(GetPropertyKeys());
    }
    mesh.used = true;
    // A deep copy at every rebuild carries property edits to the merged actor.
    mesh.actor->GetProperty()->DeepCopy(p);
    mesh.actor->SetTexture(first->GetTexture());
    mesh.actor->SetTranslucencyMode(first->GetTranslucencyMode());
    mesh.actor->SetDepthTestDisabled(first->GetDepthTestDisabled());
    mesh.actor->SetFogColorOverride(first->GetFogColorOverride());
    mesh.actor->SetFogColor(first->GetFogColor());
    mesh.actor->GetMapper()->SetScalarVisibility(pointColors);

    std::vector<vtkPolyData*> sources;
    for (size_t i : look.second) {
      auto* data = static_cast<vtkPolyData*>(_shown[i].data);
      sources.push_back(_shown[i].coarse ? coarseCopy(data) : data);
    }
    vtkIdType total = 0;
    for (vtkPolyData* data : sources) total += data->GetNumberOfPoints();
    vtkNew<vtkPoints> points;
    // Positions are baked into world coordinates; the merged actor keeps a fresh actor's matrix.
    points->SetDataTypeToFloat();
    points->SetNumberOfPoints(total);
    vtkNew<vtkFloatArray> normalArray, tcoords;
    vtkNew<vtkUnsignedCharArray> colors;
    if (normals) {
      normalArray->SetNumberOfComponents(3);
      normalArray->SetNumberOfTuples(total);
    }
    if (textured) {
      tcoords->SetNumberOfComponents(2);
      tcoords->SetNumberOfTuples(total);
    }
    colors->SetNumberOfComponents(3);
    // Zero tuples when unused; the array is then never attached.
    colors->SetNumberOfTuples(pointColors ? total : 0);
    vtkNew<vtkCellArray> verts, lines, polys, strips;
    auto* xyz = static_cast<float*>(points->GetData()->GetVoidPointer(0));
    vtkIdType offset = 0;
    for (size_t k = 0; k < look.second.size(); ++k) {
      const size_t i = look.second[k];
      OpenVRActor* actor = _members[i];
      vtkPolyData* data = sources[k];
      const double* m = _shown[i].matrix;
      // Normals go through the inverse transpose of the matrix's linear part.
      double linear[16], inverse[16];
      std::copy(m, m + 16, linear);
      // Keeping only the linear part and reading inverse in transposed order (inverse[r], [4+r],
      // [8+r]) below applies the inverse transpose.
      linear[3] = linear[7] = linear[11] = 0.0;
      vtkMatrix4x4::Invert(linear, inverse);
      const vtkIdType n = data->GetNumberOfPoints();
      vtkDataArray* memberNormals = normals ? data->GetPointData()->GetNormals() : nullptr;
      vtkDataArray* memberTCoords = textured ? data->GetPointData()->GetTCoords() : nullptr;
      const double* rgb = actor->GetProperty()->GetDiffuseColor();
      const unsigned char color[3] = {channel(rgb[0]), channel(rgb[1]), channel(rgb[2])};
      for (vtkIdType j = 0; j < n; ++j) {
        double q[3];
        data->GetPoint(j, q);
        float* out = xyz + 3 * (offset + j);
        for (int r = 0; r < 3; ++r)
          out[r] = float(m[4 * r] * q[0] + m[4 * r + 1] * q[1] + m[4 * r + 2] * q[2] + m[4 * r + 3]);
        if (memberNormals) {
          double v[3], w[3];
          memberNormals->GetTuple(j, v);
          for (int r = 0; r < 3; ++r) w[r] = inverse[r] * v[0] + inverse[4 + r] * v[1] + inverse[8 + r] * v[2];
          const double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
          // A zero normal is left as it is rather than divided by zero.
          if (length > 0.0)
            for (double& c : w) c /= length;
          normalArray->SetTuple(offset + j, w);
        }
        if (memberTCoords) {
          // The three-slot buffer takes tuples of two or three components; only two are kept.
          double t[3] = {0.0, 0.0, 0.0};
          memberTCoords->GetTuple(j, t);
          tcoords->SetTuple2(offset + j, t[0], t[1]);
        }
        if (pointColors) colors->SetTypedTuple(offset + j, color);
      }
      // Ids move by the points placed before this member: after 120 points, the member's point 0
      // becomes 120.
      appendCells(data->GetVerts(), verts, offset);
      appendCells(data->GetLines(), lines, offset);
      appendCells(data->GetPolys(), polys, offset);
      appendCells(data->GetStrips(), strips, offset);
      offset += n;
    }
    vtkPolyData* merged = mesh.data;
    // Initialize drops the previous arrays; Modified tells the mapper the mesh changed.
    merged->Initialize();
    merged->SetPoints(points);
    merged->SetVerts(verts);
    merged->SetLines(lines);
    merged->SetPolys(polys);
    merged->SetStrips(strips);
    if (normals) merged->GetPointData()->SetNormals(normalArray);
    if (textured) merged->GetPointData()->SetTCoords(tcoords);
    if (pointColors) merged->GetPointData()->SetScalars(colors);
    merged->Modified();
  }
}

// Render thread.
int AvatarBatch::RenderOpaqueGeometry(vtkViewport* viewport) {
  refresh(viewport);
  int drawn = 0;
  for (auto& entry : _meshes)
    if (entry.second.used) drawn += entry.second.actor->RenderOpaqueGeometry(viewport);
  for (OpenVRActor* actor : _unmerged) drawn += asItself(actor, [&] { return actor->RenderOpaqueGeometry(viewport); });
  return drawn;
}

// Render thread.
int AvatarBatch::RenderTranslucentPolygonalGeometry(vtkViewport* viewport) {
  refresh(viewport);
  int drawn = 0;
  for (auto& entry : _meshes)
    if (entry.second.used) drawn += entry.second.actor->RenderTranslucentPolygonalGeometry(viewport);
  for (OpenVRActor* actor : _unmerged)
    drawn += asItself(actor, [&] { return actor->RenderTranslucentPolygonalGeometry(viewport); });
  return drawn;
}

vtkTypeBool AvatarBatch::HasTranslucentPolygonalGeometry() {
  // A null viewport brings the meshes up to date but leaves the eye of the last drawing.
  refresh(nullptr);
  for (auto& entry : _meshes)
    if (entry.second.used && addsTranslucentWork(entry.second.actor)) return 1;
  for (OpenVRActor* actor : _unmerged)
    if (asItself(actor, [&] { return addsTranslucentWork(actor); })) return 1;
  return 0;
}

// Opaque geometry is always reported, even when every member is hidden.
vtkTypeBool AvatarBatch::HasOpaqueGeometry() { return 1; }

void AvatarBatch::SetPropertyKeys(vtkInformation* keys) {
  // Keys reach every merged actor, used or not; meshes made later take them in rebuild.
  vtkProp::SetPropertyKeys(keys);
  for (auto& entry : _meshes) entry.second.actor->SetPropertyKeys(keys);
}

// Render thread, the window's context current.
void AvatarBatch::ReleaseGraphicsResources(vtkWindow* window) {
  // Only the merged actors are released here; the members are left alone.
  for (auto& entry : _meshes) entry.second.actor->ReleaseGraphicsResources(window);
}

// Union of the used meshes' bounds only; members drawn through their own actors are not counted,
// and the result is null when no used mesh has points or valid bounds.
double* AvatarBatch::GetBounds() {
  bool any = false;
  for (auto& entry : _meshes) {
    if (!entry.second.used || entry.second.data->GetNumberOfPoints() == 0) continue;
    const double* b = entry.second.actor->GetBounds();
    // The test rejects NaN and inverted, unset bounds.
    if (!b || !(b[0] <= b[1])) continue;
    // The first valid box seeds _bounds, so the zero initial values never join the union.
    if (!any) std::copy(b, b + 6, _bounds);
    for (int a = 0; a < 3; ++a) {
      _bounds[2 * a] = std::min(_bounds[2 * a], b[2 * a]);
      _bounds[2 * a + 1] = std::max(_bounds[2 * a + 1], b[2 * a + 1]);
    }
    any = true;
  }
  return any ? _bounds : nullptr;
}
