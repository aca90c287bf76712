#pragma once
// A VR actor whose shape is tessellated for its size on screen. Its owner gives the resolutions
// it can build, coarsest first (the finest is the most the shape ever gets), the radius of the
// shape's widest circle in the actor's own coordinates and a factory for the shape at a
// resolution. Each drawing measures that circle in pixels of the eye being drawn and, when its
// size class changed, gives the mapper the shape of the coarsest resolution whose facets along
// the circle stay within a pixel. A finer class is taken at once; a coarser one only once the
// circle has shrunk well below the border, so a size near a border does not flip the shape from
// frame to frame. Drawn on the thread whose context is current for the buffer that owns it.
#include <functional>
#include <vector>

#include <vtkSmartPointer.h>

#include "OpenVRActor.h"

class vtkPolyData;

class ScreenSizedActor : public OpenVRActor {
 public:
  static ScreenSizedActor* New();
  vtkTypeMacro(ScreenSizedActor, OpenVRActor);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  using ShapeFactory = std::function<vtkSmartPointer<vtkPolyData>(int resolution)>;
  // Resolutions coarsest first; the mapper's present input is taken to be the finest one.
  void SetTessellation(const std::vector<int>& resolutions, double radius, const ShapeFactory& factory);
  // The resolution the mapper draws now.
  int GetResolution() const { return _resolution; }

  // The resolution for a circle of the given radius in pixels when `current` is drawn now: the
  // coarsest whose chords are at most a pixel long, kept while the circle would still need more
  // than three quarters of the next coarser one; the finest when even that is too coarse. A
  // radius that is not a positive finite number keeps `current`.
  static int ChooseResolution(const std::vector<int>& resolutions, double radiusPixels, int current);
  // The radius (in the actor's coordinates, about its mapper's centre) in pixels of the view the
  // renderer draws now; a negative value when the centre is not in front of the eye or the
  // renderer has no OpenGL camera.
  double ProjectedRadius(vtkRenderer* renderer, double radius);

  // Render thread (or whichever thread has the buffer's context current).
  void Render(vtkRenderer* renderer, vtkMapper* mapper) override;

 protected:
  ScreenSizedActor();
  ~ScreenSizedActor() override;

 private:
  ScreenSizedActor(const ScreenSizedActor&) = delete;
  void operator=(const ScreenSizedActor&) = delete;

  std::vector<int> _resolutions;
  double _radius = 0.0;
  ShapeFactory _factory;
  int _resolution = 0;
};
