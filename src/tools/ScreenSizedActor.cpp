/*
 * Implements the actor that swaps its mapper's input for a finer or coarser tessellation each time
 * it is drawn. Render measures the configured radius in pixels with ProjectedRadius.
 * ChooseResolution then picks the resolution, with a lag before going coarser. The factory's shape
 * is then shallow-copied into the mapper and updated before the base class draws. _resolution
 * starts at the finest listed value in SetTessellation and changes only after the factory returns
 * a shape.
 */
#include "ScreenSizedActor.h"

#include <algorithm>
#include <cmath>

#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLCamera.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderer.h>

#include "FreezablePipeline.h"

vtkStandardNewMacro(ScreenSizedActor);

ScreenSizedActor::ScreenSizedActor() = default;
ScreenSizedActor::~ScreenSizedActor() = default;

void ScreenSizedActor::SetTessellation(const std::vector<int>& resolutions, double radius, const ShapeFactory& factory) {
  _resolutions = resolutions;
  _radius = radius;
  _factory = factory;
  // An empty list gives 0, and ChooseResolution returns the current value for an empty list, so
  // the shape is then never swapped.
  _resolution = resolutions.empty() ? 0 : resolutions.back();
}

int ScreenSizedActor::ChooseResolution(const std::vector<int>& resolutions, double radiusPixels, int current) {
  if (resolutions.empty()) return current;
  if (!std::isfinite(radiusPixels) || radiusPixels <= 0.0) return current;
  // A chord of a circle of radius r cut into n pieces is 2 r sin(pi / n) long.
  const double needed = radiusPixels <= 0.5 ? 0.0 : M_PI / std::asin(0.5 / radiusPixels);
  const auto fit = std::lower_bound(resolutions.begin(), resolutions.end(), needed);
  // With resolutions {8, 16, 32, 64, 101}, a need of 62.8 gives 64, and a need above 101 gives
  // 101.
  const int wanted = fit == resolutions.end() ? resolutions.back() : *fit;
  const auto at = std::find(resolutions.begin(), resolutions.end(), current);
  // A current value not in the list (such as 0) takes the wanted value at once, as does any move
  // to a finer or equal resolution.
  if (at == resolutions.end() || wanted >= current) return wanted;
  // Coarser: only once the circle is well inside the next coarser class.
  return needed <= 0.75 * *(at - 1) ? wanted : current;
}

double ScreenSizedActor::ProjectedRadius(vtkRenderer* renderer, double radius) {
  auto* camera = renderer ? vtkOpenGLCamera::SafeDownCast(renderer->GetActiveCamera()) : nullptr;
  vtkMapper* mapper = GetMapper();
  auto* shape = mapper ? vtkDataSet::SafeDownCast(mapper->GetInputDataObject(0, 0)) : nullptr;
  if (!camera || !shape) return -1.0;
  vtkMatrix4x4 *wcvc = nullptr, *vcdc = nullptr, *wcdc = nullptr;
  vtkMatrix3x3* normal = nullptr;
  // Fetches the world-to-view and view-to-display matrices the camera holds for this renderer and
  // the eye being drawn.
  camera->GetKeyMatrices(renderer, wcvc, normal, vcdc, wcdc);
  // VTK keeps these matrices transposed for OpenGL.
  double view[16];
  vtkMatrix4x4::Transpose(wcvc->GetData(), view);
  double toView[16];
  // The actor's matrix followed by the view gives the actor's own coordinates in eye coordinates.
  vtkMatrix4x4::Multiply4x4(view, GetMatrix()->GetData(), toView);
  double center[4] = {0.0, 0.0, 0.0, 1.0};
  shape->GetCenter(center);
  double placed[4];
  vtkMatrix4x4::MultiplyPoint(toView, center, placed);
  // The eye looks down −z in view coordinates, so points in front have positive depth; a NaN or a
  // point behind the eye returns −1.
  const double depth = -placed[2] / placed[3];
  if (!(depth > 0.0)) return -1.0;
  double scale = 0.0;
  // Uses the longest of the three mapped axes, so a scaled actor is measured by its largest
  // stretch.
  for (int c = 0; c < 3; ++c) {
    scale = std::max(scale, std::sqrt(toView[c] * toView[c] + toView[4 + c] * toView[4 + c] +
                                      toView[8 + c] * toView[8 + c]));
  }
  // Pixels per unit of tangent, across and up: the projection's diagonal times half the view.
  const int* size = renderer->GetSize();
  const double* projection = vcdc->GetData();
  // Only diagonal entries are read, so the transposed storage does not matter here.
  const double perTangent = std::max(std::abs(projection[0]) * size[0], std::abs(projection[5]) * size[1]) * 0.5;
  // Example: radius 0.01, scale 1, depth 0.5, projection diagonal 2 in a 1000 × 1000 view gives
  // perTangent 1000 and 20 pixels.
  return radius * scale / depth * perTangent;
}

void ScreenSizedActor::Render(vtkRenderer* renderer, vtkMapper* mapper) {
  auto* polyMapper = vtkPolyDataMapper::SafeDownCast(mapper);
  // Swaps only for this actor's own poly data mapper and only once a factory has been set.
  if (polyMapper && _factory && mapper == GetMapper()) {
    const int wanted = ChooseResolution(_resolutions, ProjectedRadius(renderer, _radius), _resolution);
    // A projected radius of −1 keeps the current resolution, so nothing is rebuilt behind the eye
    // or without a camera.
    if (wanted != _resolution) {
      vtkSmartPointer<vtkPolyData> shape = _factory(wanted);
      if (shape) {
        // A shallow copy: the factory's arrays are shared, its pipeline information not.
        vtkNew<vtkPolyData> own;
        own->ShallowCopy(shape);
        polyMapper->SetInputData(own);
        RestoreThreadFlag unfrozen(false);
        polyMapper->Update();
        // Recorded only after the factory returned a shape; a null shape leaves the old one and
        // tries again on the next draw.
        _resolution = wanted;
      }
    }
  }
  OpenVRActor::Render(renderer, mapper);
}

void ScreenSizedActor::PrintSelf(ostream& os, vtkIndent indent) {
  OpenVRActor::PrintSelf(os, indent);
  os << indent << "Resolution: " << _resolution << " Radius: " << _radius << "\n";
}
