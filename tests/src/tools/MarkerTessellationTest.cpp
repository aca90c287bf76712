// The iso-value marker drawn at the resolution its size on screen needs: the choice of
// resolution for a circle of a given size in pixels (with its hysteresis), and the real marker in
// a GL window, whose triangles follow its distance from the eye, bounded both ways, while its
// pixels stay those of the full-resolution shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkMapper.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include "IsoValueMarker.h"
#include "OpenVRActor.h"
#include "ScreenSizedActor.h"
#include "VrTestSupport.h"
#include "kvg/Ptr.h"

namespace {

const std::vector<int> kLevels = {8, 16, 32, 64, 101};

// The longest chord of a circle of radius r (pixels) cut into n pieces.
double chord(double r, int n) { return 2.0 * r * std::sin(M_PI / n); }

// Triangles the mapper draws: each polygon of k corners as k - 2, each strip of k points as k - 2.
vtkIdType triangles(vtkPolyData* shape) {
  vtkIdType count = 0;
  for (vtkCellArray* cells : {shape->GetPolys(), shape->GetStrips()}) {
    for (vtkIdType c = 0; c < cells->GetNumberOfCells(); ++c) count += cells->GetCellSize(c) - 2;
  }
  return count;
}

vtkPolyData* drawn(MarkerProp& marker) {
  return vtkPolyData::SafeDownCast(marker.getActor()->GetMapper()->GetInputDataObject(0, 0));
}

}  // namespace

TEST(MarkerResolution, TheCoarsestWhoseChordsStayWithinAPixelTakenAtOnceLeftOnlyWellBelow) {
  struct Case {
    double radius;  // pixels
    int current;
    int expected;
  };
  const Case cases[] = {
      {0.1, 101, 8},     // a dot: the coarsest
      {0.5, 8, 8},       // any chord of a one-pixel circle is within a pixel
      {1.45, 8, 16},     // needs 9 pieces: the next finer at once
      {1.45, 64, 16},    // far below 32: down
      {1.2, 16, 16},     // needs 7.5, more than three quarters of 8: kept
      {0.95, 16, 8},     // needs 6: down
      {4.9, 64, 64},     // needs 30.7, more than three quarters of 32: kept
      {3.5, 64, 32},     // needs 21.9: down
      {5.3, 32, 64},     // needs 33.3: up
      {17.0, 64, 101},   // needs 107: the finest there is
      {1000.0, 8, 101},  // never finer than the finest
      {-1.0, 32, 32},    // behind the eye or no camera: kept
      {std::nan(""), 16, 16},
      {1.45, 12, 16},  // a resolution not in the list: the one that fits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenSizedActor::ChooseResolution(kLevels, c.radius, c.current), c.expected)
        << "radius " << c.radius << " from " << c.current;
  }
  EXPECT_EQ(ScreenSizedActor::ChooseResolution({}, 3.0, 7), 7);
}

TEST(MarkerResolution, ASweepInAndOutKeepsEveryChordWithinAPixelAndFlipsOnlyAtBorders) {
  // The circle grows from a tenth of a pixel to 30 pixels and shrinks back, with a jitter of
  // half a percent each frame (a hand never holds still).
  std::vector<double> radii;
  for (double r = 0.1; r < 30.0; r *= 1.01) radii.push_back(r);
  for (double r = 30.0; r > 0.1; r /= 1.01) radii.push_back(r);
  int current = kLevels.back(), changes = 0;
  for (size_t i = 0; i < radii.size(); ++i) {
    const double r = radii[i] * (i % 2 ? 1.005 : 0.995);
    const int next = ScreenSizedActor::ChooseResolution(kLevels, r, current);
    changes += next != current;
    current = next;
    if (current != kLevels.back()) {
      EXPECT_LE(chord(r, current), 1.0) << "radius " << r;
    }
    // Never finer than the class below three quarters of the need would allow.
    const double needed = r <= 0.5 ? 0.0 : M_PI / std::asin(0.5 / r);
    const auto coarser = std::find(kLevels.begin(), kLevels.end(), current);
    if (coarser != kLevels.begin()) {
      EXPECT_GT(needed, 0.75 * *(coarser - 1)) << "radius " << r;
    }
  }
  // Up through four borders and down through four, plus the first choice: no flicker.
  EXPECT_EQ(changes, 9);
}

// The real marker in a window of the simulated headset's eye size.
class MarkerOnScreen : public ::testing::Test {
 protected:
  static constexpr int kWidth = 320, kHeight = 360;
  GlWindow gl{kWidth, kHeight};

  void SetUp() override {
    vtkCamera* camera = gl.renderer()->GetActiveCamera();
    camera->SetPosition(0, 0, 0);
    camera->SetFocalPoint(0, 0, -1);
    camera->SetViewUp(0, 1, 0);
    camera->SetViewAngle(90);
    camera->SetClippingRange(0.005, 100);
    gl.renderer()->SetBackground(1, 1, 1);
  }

  // Stands the marker (its axis up) at the distance straight ahead, so that its ring is in the
  // middle of the view.
  static void place(MarkerProp& marker, double distance) {
    const double matrix[16] = {1, 0, 0, 0, 0, 1, 0, -0.0215, 0, 0, 1, -distance, 0, 0, 0, 1};
    marker.setUserMatrix(matrix);
  }

  // The pixels not of the white background.
  std::vector<bool> covered() {
    gl.window()->Render();
    vtkNew<vtkUnsignedCharArray> data;
    gl.window()->GetRGBACharPixelData(0, 0, kWidth - 1, kHeight - 1, 0, data);
    std::vector<bool> out(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const unsigned char* p = data->GetPointer(4 * i);
      out[i] = p[0] < 250 || p[1] < 250 || p[2] < 250;
    }
    return out;
  }
};

TEST_F(MarkerOnScreen, ItsTrianglesFollowItsDistanceBoundedBothWaysAndItsPixelsStayTheFullShapes) {
  ScopedBaseDir base("toolsAngle = 0\n");
  kvg::Ptr<IsoValueMarker> marker = IsoValueMarker::create(gl.renderer());
  marker->setVisibility(true);
  const vtkIdType full = triangles(drawn(*marker));
  auto* actor = static_cast<ScreenSizedActor*>(marker->getActor());

  // The same shape at its full resolution, drawn by a plain actor: what the marker must look like.
  vtkNew<vtkPolyData> fullShape;
  fullShape->DeepCopy(drawn(*marker));
  vtkNew<vtkPolyDataMapper> fullMapper;
  fullMapper->SetInputData(fullShape);
  vtkNew<OpenVRActor> reference;
  reference->SetMapper(fullMapper);
  reference->SetProperty(marker->getActor()->GetProperty());

  struct Step {
    double distance;
    int resolution;
  };
  // The ring's outer edge (2.4 mm) is 180 x 0.0024 / d pixels in radius in this view.
  const Step steps[] = {{0.01, 101}, {0.05, 101}, {0.1, 32}, {0.3, 16}, {1.0, 8}, {8.0, 8}, {0.03, 101}};
  vtkIdType previous = full + 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.distance);
    place(*marker, step.distance);
    const std::vector<bool> tessellated = covered();
    EXPECT_EQ(actor->GetResolution(), step.resolution);
    const vtkIdType count = triangles(drawn(*marker));
    EXPECT_LE(count, full);
    EXPECT_GE(count, 300);  // still a stem, a ring and a ball
    if (step.distance > 0.05) {
      EXPECT_LE(count, previous);  // moving away never adds triangles
    }
    previous = count;

    gl.renderer()->RemoveActor(marker->getActor());
    reference->SetUserMatrix(marker->getActor()->GetUserMatrix());
    gl.renderer()->AddActor(reference);
    const std::vector<bool> whole = covered();
    gl.renderer()->RemoveActor(reference);
    gl.renderer()->AddActor(marker->getActor());
    int area = 0, differ = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
      area += whole[i];
      differ += whole[i] != tessellated[i];
    }
    if (step.distance < 1.0) {
      EXPECT_GT(area, 0);
    }
    // Only pixels along the outline may differ, where a facet cuts a pixel's centre.
    EXPECT_LE(differ, std::max(2, area / 10)) << "of " << area;
  }
}
