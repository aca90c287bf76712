/*
 * Draws a canvas title as a textured 2D quad in the overlay pass. The font manager renders the
 * text to an RGBA image, which becomes the quad's texture, and the quad's four corners are placed
 * so the image is centred horizontally with its top just below the viewport's top. Layout runs
 * lazily from RenderOverlay, only when the title changed or the viewport size differs from the one
 * last laid out for, so steady frames reuse the texture.
 */
#include "kvg/CanvasTitleActor.h"

#include <algorithm>
#include <cmath>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkTextProperty.h>
#include <vtkTexture.h>
#include <vtkViewport.h>

#include "kvg/FreeTypeFontManager.h"

namespace kvg {

namespace {
// The text's top edge, and the part of the width it may take, as fractions of the viewport.
constexpr double kTop = 0.96;
constexpr double kWidthShare = 0.9;
}  // namespace

vtkStandardNewMacro(CanvasTitleActor);

CanvasTitleActor::CanvasTitleActor()
    : _style(vtkSmartPointer<vtkTextProperty>::New()),
      _corners(vtkSmartPointer<vtkPoints>::New()),
      _quad(vtkSmartPointer<vtkPolyData>::New()) {
  _style->SetColor(1.0, 1.0, 1.0);
  _style->BoldOn();
  _style->ShadowOn();
  _corners->SetNumberOfPoints(4);
  for (vtkIdType i = 0; i < 4; ++i) _corners->SetPoint(i, 0.0, 0.0, 0.0);
  auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
  coordinates->SetNumberOfComponents(2);
  // Texture coordinates follow corner order: 0 bottom-left, 1 bottom-right, 2 top-right, 3
  // top-left, as Layout places the points, so the image maps upright onto the quad.
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& c : corners) coordinates->InsertNextTuple(c);
  auto polygon = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType ids[4] = {0, 1, 2, 3};
  polygon->InsertNextCell(4, ids);
  _quad->SetPoints(_corners);
  _quad->SetPolys(polygon);
  _quad->GetPointData()->SetTCoords(coordinates);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
  mapper->SetInputData(_quad);
  SetMapper(mapper);
  auto texture = vtkSmartPointer<vtkTexture>::New();
  // The quad is exactly as many pixels as the image, so with no interpolation and clamped edges
  // the texels map one to one, with no blur or wrap at the borders.
  texture->InterpolateOff();
  texture->EdgeClampOn();
  SetTexture(texture);
}

CanvasTitleActor::~CanvasTitleActor() = default;

void CanvasTitleActor::SetTitle(const std::string& title) {
  if (title == _title) return;
  _title = title;
  _dirty = true;
  Modified();
}

// A quarter of the viewport's height, kept between 8 and 64: a 200-pixel viewport gives 50, a
// 600-pixel one 64, and a 20-pixel one 8.
int CanvasTitleActor::FontSizeFor(int viewportHeight) { return std::clamp(viewportHeight / 4, 8, 64); }

bool CanvasTitleActor::Layout(int width, int height) {
  _style->SetFontSize(FontSizeFor(height));
  vtkSmartPointer<vtkImageData> image =
      FreeTypeFontManager::getSingleton().renderText(_title, _style, int(width * kWidthShare));
  if (!image) return false;
  int size[3];
  image->GetDimensions(size);
  GetTexture()->SetInputData(image);
  // Example: an 800 by 600 viewport gives font size 64 and at most 720 pixels of width. An image
  // of 300 by 80 then spans x 250 to 550 and y 496 to 576. Flooring keeps the corners on whole
  // pixels.
  const double left = std::floor((width - size[0]) / 2.0);
  const double top = std::floor(height * kTop);
  const double bottom = top - size[1];
  _corners->SetPoint(0, left, bottom, 0.0);
  _corners->SetPoint(1, left + size[0], bottom, 0.0);
  _corners->SetPoint(2, left + size[0], top, 0.0);
  _corners->SetPoint(3, left, top, 0.0);
  _corners->Modified();
  _quad->Modified();
  return true;
}

// The opaque pass draws nothing; the title is drawn only in RenderOverlay.
int CanvasTitleActor::RenderOpaqueGeometry(vtkViewport*) { return 0; }

int CanvasTitleActor::RenderOverlay(vtkViewport* viewport) {
  if (_title.empty() || !GetVisibility()) return 0;
  const int* size = viewport->GetSize();
  if (_dirty || size[0] != _laidOutFor[0] || size[1] != _laidOutFor[1]) {
    // A zero-sized viewport or a failed render leaves _drawn false until the title or the size
    // changes, so a text that cannot be drawn is not rendered again every frame.
    _drawn = size[0] > 0 && size[1] > 0 && Layout(size[0], size[1]);
    _laidOutFor[0] = size[0];
    _laidOutFor[1] = size[1];
    _dirty = false;
  }
  return _drawn ? Superclass::RenderOverlay(viewport) : 0;
}

void CanvasTitleActor::PrintSelf(ostream& os, vtkIndent indent) {
  Superclass::PrintSelf(os, indent);
  os << indent << "Title: " << _title << "\n";
}

}  // namespace kvg
