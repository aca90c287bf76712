#pragma once
// A canvas's title across the top of its renderer, centred: the text (UTF-8) drawn by the font
// manager in the scene graph's font, its size following the viewport's height, and cut with an
// ellipsis at its end when it is wider than the viewport. The image is drawn again when the
// title or the viewport's size changed, at the next rendering.
//
// Threads: rendered on the thread whose context is current for the window that draws it (the
// font manager guards the text drawing); SetTitle on the thread that owns the scene.
#include <string>

#include <vtkSmartPointer.h>
#include <vtkTextProperty.h>
#include <vtkTexturedActor2D.h>

class vtkPoints;
class vtkPolyData;

namespace kvg {

class CanvasTitleActor : public vtkTexturedActor2D {
 public:
  static CanvasTitleActor* New();
  vtkTypeMacro(CanvasTitleActor, vtkTexturedActor2D);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  void SetTitle(const std::string& title);
  const std::string& GetTitle() const { return _title; }
  // The text's look (colour, shadow); its size is the actor's.
  vtkTextProperty* GetTextProperty() { return _style; }

  int RenderOverlay(vtkViewport* viewport) override;
  int RenderOpaqueGeometry(vtkViewport* viewport) override;
  vtkTypeBool HasTranslucentPolygonalGeometry() override { return 0; }

  // The text's height in pixels in a viewport that many pixels high.
  static int FontSizeFor(int viewportHeight);

 protected:
  CanvasTitleActor();
  ~CanvasTitleActor() override;

 private:
  CanvasTitleActor(const CanvasTitleActor&) = delete;
  void operator=(const CanvasTitleActor&) = delete;

  // Draws the text for the viewport's size and places the quad; false when there is nothing.
  bool Layout(int width, int height);

  std::string _title;
  vtkSmartPointer<vtkTextProperty> _style;
  vtkSmartPointer<vtkPoints> _corners;
  vtkSmartPointer<vtkPolyData> _quad;
  bool _dirty = true;
  bool _drawn = false;
  int _laidOutFor[2] = {0, 0};
};

}  // namespace kvg
