#include "HudOverlay.h"

#include <algorithm>
#include <cmath>

#include <vtkCylinderSource.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>
#include <vtkTexture.h>
#include <vtkTransformTextureCoords.h>

#include "Configuration.h"
#include "FreezablePipeline.h"
#include "OpenVRActor.h"
#include "OpenVRTexture.h"
#include "kvg/OpenGLRenderer.h"
#include "kvg/PropLighting.h"

namespace {
// Metres from the eyes to the nearest point of the band straight ahead.
constexpr double kHudNearestDepth = 0.3;

enum class PanelImage { Unknown, Empty, Opaque, Translucent };

// Texels around the content that filtering may still blend into the band: linear filtering
// reaches half a texel, each mipmap level twice as far.
constexpr int kContentMargin = 16;
// Texture coordinates beyond any band: the whole band is drawn.
constexpr double kWholeBand = 1e9;

// What the alpha of an RGBA image allows: nothing to draw, an opaque draw (every texel wholly
// opaque or wholly transparent; the transparent ones are discarded), or blending. content gets
// the texture coordinates (s0, s1, t0, t1) of the texels with alpha, margin included.
PanelImage classify(vtkImageData* image, double content[4]) {
  auto* scalars = image ? vtkUnsignedCharArray::SafeDownCast(image->GetPointData()->GetScalars()) : nullptr;
  int dims[3] = {0, 0, 0};
  if (image) image->GetDimensions(dims);
  if (!scalars || scalars->GetNumberOfComponents() != 4 || scalars->GetNumberOfTuples() == 0 ||
      scalars->GetNumberOfTuples() != static_cast<vtkIdType>(dims[0]) * dims[1])
    return PanelImage::Unknown;
  const unsigned char* p = scalars->GetPointer(0);
  bool translucent = false;
  int x0 = dims[0], x1 = -1, y0 = dims[1], y1 = -1;
  for (int y = 0; y < dims[1]; ++y) {
    for (int x = 0; x < dims[0]; ++x, p += 4) {
      const unsigned char a = p[3];
      if (a == 0) continue;
      translucent = translucent || a != 255;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return PanelImage::Empty;
  content[0] = static_cast<double>(x0 - kContentMargin) / dims[0];
  content[1] = static_cast<double>(x1 + 1 + kContentMargin) / dims[0];
  content[2] = static_cast<double>(y0 - kContentMargin) / dims[1];
  content[3] = static_cast<double>(y1 + 1 + kContentMargin) / dims[1];
  return translucent ? PanelImage::Translucent : PanelImage::Opaque;
}

}  // namespace

HudOverlay::HudOverlay()
    : _actor(OpenVRActor::New()),
      _cylinder(vtkCylinderSource::New()),
      _transform(vtkTransform::New()),
      _texCoordTransform(vtkTransformTextureCoords::New()),
      _band(vtkSmartPointer<vtkPolyData>::New()) {}

HudOverlay::~HudOverlay() {
  _texCoordTransform->Delete();
  _transform->Delete();
  _texture = nullptr;
  _cylinder->Delete();
  _actor->Delete();
}

bool HudOverlay::build(vtkRenderer* renderer, OpenVRTexture* texture, double height, double radius) {
  _cylinder->SetCenter(0.0, 0.0, 0.0);
  _cylinder->SetHeight(GetConfigFinite("hudSize", 0.35, true));
  _cylinder->SetRadius(radius);
  _cylinder->SetResolution(1000);
  _cylinder->SetCapping(0);
  {
    RestoreThreadFlag unfrozen(false);
    _cylinder->Update();
  }
  _texCoordTransform->SetInputConnection(_cylinder->GetOutputPort(0));
  // The second factor turns the picture upright.
  _texCoordTransform->SetScale(M_PI * radius / height, -1.0, 1.0);

  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputData(_band);
  mapper->ScalarVisibilityOff();

  _texture = texture;
  if (_texture) {
    _texture->SetBlendingMode(1);
    _texture->EdgeClampOff();
    _texture->SetRepeat(0);
    // Outside the picture the band shows the transparent border, not the picture's edge
    // texels stretched round the cylinder.
    _texture->SetWrap(vtkTexture::ClampToBorder);
  }
  kvg::SetPropLighting(_actor, kvg::PropLighting::Unlit);
  _actor->GetProperty()->SetColor(1.0, 1.0, 1.0);
  _actor->SetMapper(mapper);
  _actor->SetTexture(_texture);
  _actor->SetDepthTestDisabled(GetConfigBool("hudAlwaysOnTop", false) ? 1 : 0);
  vtkNew<vtkMatrix4x4> user;
  _actor->SetUserMatrix(user);
  // The eyes are inside the band: it covers each of their pixels at most once, so a translucent
  // image alone in its layer needs no order-independent pass.
  vtkNew<vtkInformation> keys;
  keys->Set(kvg::OpenGLRenderer::SingleLayerTranslucency(), 1);
  _actor->SetPropertyKeys(keys);
  if (renderer) renderer->AddActor(_actor);

  {
    RestoreThreadFlag unfrozen(false);
    _texCoordTransform->Update();
  }
  cutBand();
  return true;
}

void HudOverlay::update(const double headPose[16], bool visible, double distance) {
  _actor->SetVisibility(visible ? 1 : 0);
  if (!visible) return;
  // A panel whose image is drawn for it (the HUD snapshot) costs no translucent pass of its
  // layer unless the image needs blending.
  if (vtkImageData* image = _texture ? _texture->GetInput() : nullptr) {
    if (image->GetMTime() != _classifiedImageTime) {
      _classifiedImageTime = image->GetMTime();
      double box[4] = {-kWholeBand, kWholeBand, -kWholeBand, kWholeBand};
      const PanelImage content = classify(image, box);
      _actor->SetShowsNothing(content == PanelImage::Empty);
      _actor->SetForceOpaque(content == PanelImage::Opaque);
      if (!std::equal(box, box + 4, _content)) {
        std::copy(box, box + 4, _content);
        cutBand();
      }
    }
  }
  if (distance != _distance) {
    _distance = distance;
    const double r = _cylinder->GetRadius();
    const double h = _cylinder->GetHeight();
    if (h != 0.0) _texCoordTransform->SetScale(M_PI * r * distance / h, -1.0, 1.0);
    {
      RestoreThreadFlag unfrozen(false);
      _texCoordTransform->Update();
    }
    cutBand();
  }
  const double curvature = GetConfigFinite("hudCurvature", 0.5);
  // The band's front stays beyond the camera's near plane (0.2 m), which the default radius
  // and curvature alone would put it inside of.
  const double radius = _cylinder->GetRadius();
  double depthScale = curvature * distance;
  if (radius > 0.0) depthScale = std::max(depthScale, kHudNearestDepth / radius);
  _transform->Identity();
  _transform->Scale(distance, 1.0, depthScale);
  _transform->Update();
  vtkMatrix4x4* user = _actor->GetUserMatrix();
  if (!user) {
    vtkNew<vtkMatrix4x4> matrix;
    _actor->SetUserMatrix(matrix);
    user = matrix;
  }
  vtkMatrix4x4::Multiply4x4(headPose, _transform->GetMatrix()->GetData(), user->GetData());
  user->Modified();
}

void HudOverlay::cutBand() {
  vtkPolyData* full = vtkPolyData::SafeDownCast(_texCoordTransform->GetOutput());
  vtkDataArray* tcoords = full ? full->GetPointData()->GetTCoords() : nullptr;
  vtkCellArray* quads = full ? full->GetPolys() : nullptr;
  if (!tcoords || !quads) {
    if (full) _band->ShallowCopy(full);
    return;
  }
  // The band's quads stand upright: two corners at each end of the texture's t. A quad is kept
  // where its texels may have content, cut to the content's rows; corners move along their
  // upright edges, so what is left lies where it lay and keeps its texture coordinates.
  const double s0 = _content[0], s1 = _content[1], t0 = _content[2], t1 = _content[3];
  vtkNew<vtkPoints> points;
  vtkNew<vtkCellArray> cells;
  vtkNew<vtkPointData> pointData;
  pointData->InterpolateAllocate(full->GetPointData(), quads->GetNumberOfCells() * 4);
  vtkIdType count = 0;
  const vtkIdType* ids = nullptr;
  auto it = vtk::TakeSmartPointer(quads->NewIterator());
  for (it->GoToFirstCell(); !it->IsDoneWithTraversal(); it->GoToNextCell()) {
    it->GetCurrentCell(count, ids);
    if (count != 4) continue;
    double st[4][2];
    double sMin = 1e300, sMax = -1e300, tMin = 1e300, tMax = -1e300;
    for (int k = 0; k < 4; ++k) {
      tcoords->GetTuple(ids[k], st[k]);
      sMin = std::min(sMin, st[k][0]);
      sMax = std::max(sMax, st[k][0]);
      tMin = std::min(tMin, st[k][1]);
      tMax = std::max(tMax, st[k][1]);
    }
    if (sMax <= s0 || sMin >= s1 || tMax <= t0 || tMin >= t1 || tMax == tMin) continue;
    vtkIdType cut[4];
    for (int k = 0; k < 4; ++k) {
      // The other corner of this corner's upright edge: the one of the same s.
      int other = k;
      for (int m = 0; m < 4; ++m)
        if (m != k && st[m][0] == st[k][0] && st[m][1] != st[k][1]) other = m;
      const double lower = std::min(st[k][1], st[other][1]), upper = std::max(st[k][1], st[other][1]);
      const double target = st[k][1] == lower ? std::max(lower, t0) : std::min(upper, t1);
      const double span = st[other][1] - st[k][1];
      const double f = span != 0.0 ? (target - st[k][1]) / span : 0.0;
      double a[3], b[3], p[3];
      full->GetPoint(ids[k], a);
      full->GetPoint(ids[other], b);
      for (int c = 0; c < 3; ++c) p[c] = a[c] + f * (b[c] - a[c]);
      cut[k] = points->InsertNextPoint(p);
      pointData->InterpolateEdge(full->GetPointData(), cut[k], ids[k], ids[other], f);
    }
    cells->InsertNextCell(4, cut);
  }
  vtkNew<vtkPolyData> band;
  band->SetPoints(points);
  band->SetPolys(cells);
  band->GetPointData()->ShallowCopy(pointData);
  _band->ShallowCopy(band);
}

void HudOverlay::requestTextureUpload() {
  if (_texture) _texture->RequestUpload();
}

void setPropVisible(HudOverlay& overlay, bool visible) { overlay.actor()->SetVisibility(visible ? 1 : 0); }

void copyPropVisibility(HudOverlay& overlay, const HudOverlay& other) {
  overlay.actor()->SetVisibility(other.actor()->GetVisibility());
}
