// The avatars' pieces drawn through a batch look as they do drawn by their own actors: lit
// coloured meshes placed by user matrices and scaled, unlit textured panels, a piece whose
// ambient and diffuse colours differ and one with colours of its own; pieces of one look become
// one mesh, and the batch follows a piece that moves, turns colour, hides or leaves the batch.
#include <gtest/gtest.h>

#include <vtkCubeSource.h>
#include <vtkImageData.h>
#include <vtkMatrix4x4.h>
#include <vtkPlaneSource.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkRenderWindow.h>
#include <vtkSphereSource.h>
#include <vtkTexture.h>
#include <vtkTransform.h>
#include <vtkUnsignedCharArray.h>
#include <vtkCamera.h>

#include <cstdlib>
#include <vector>

#include "AvatarBatch.h"
#include "OpenVRActor.h"
#include "VrTestSupport.h"

namespace {

constexpr int kSide = 96;

std::vector<int> pixels(GlWindow& gl) {
  gl.window()->Render();
  vtkNew<vtkUnsignedCharArray> data;
  gl.window()->GetRGBACharPixelData(0, 0, kSide - 1, kSide - 1, 0, data);
  std::vector<int> out(size_t(data->GetNumberOfValues()));
  for (vtkIdType i = 0; i < data->GetNumberOfValues(); ++i) out[size_t(i)] = data->GetValue(i);
  return out;
}

// How many pixels differ by more than a rounding in some channel (an edge pixel that a vertex
// rounded the other way takes or leaves may), and how many pixels of a are not background.
struct Comparison {
  int differing = 0;
  int drawn = 0;
};
Comparison compare(const std::vector<int>& a, const std::vector<int>& b) {
  Comparison c;
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    if (a[i] || a[i + 1] || a[i + 2]) ++c.drawn;
    for (size_t k = i; k < i + 3; ++k)
      if (std::abs(a[k] - b[k]) > 6) {
        ++c.differing;
        break;
      }
  }
  return c;
}

vtkSmartPointer<OpenVRActor> piece(vtkAlgorithm* source, const double color[3], const double at[3], double turn,
                                   double scale) {
  auto actor = vtkSmartPointer<OpenVRActor>::New();
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(source->GetOutputPort());
  actor->SetMapper(mapper);
  actor->GetProperty()->SetDiffuseColor(color[0], color[1], color[2]);
  actor->GetProperty()->SetAmbientColor(color[0], color[1], color[2]);
  actor->GetProperty()->SetAmbient(0.1);
  actor->GetProperty()->SetDiffuse(0.9);
  actor->GetProperty()->SetSpecular(0.1);
  actor->GetProperty()->SetSpecularPower(100);
  vtkNew<vtkTransform> place;
  place->Translate(at);
  place->RotateWXYZ(turn, 0.3, 1.0, 0.2);
  place->Scale(scale, scale * 1.5, scale);
  vtkNew<vtkMatrix4x4> user;
  user->DeepCopy(place->GetMatrix());
  actor->SetUserMatrix(user);
  return actor;
}

vtkSmartPointer<vtkTexture> checkerTexture() {
  vtkNew<vtkImageData> image;
  image->SetDimensions(8, 8, 1);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
  auto* p = static_cast<unsigned char*>(image->GetScalarPointer());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x, p += 4) {
      const bool on = (x / 2 + y / 2) % 2 == 0;
      p[0] = on ? 240 : 20;
      p[1] = on ? 200 : 60;
      p[2] = on ? 40 : 220;
      p[3] = 255;
    }
  auto texture = vtkSmartPointer<vtkTexture>::New();
  texture->SetInputData(image);
  texture->InterpolateOff();
  return texture;
}

}  // namespace

TEST(AvatarBatch, PiecesLookAsTheirOwnActorsDrawThem) {
  ScopedBaseDir base;
  GlWindow gl(kSide, kSide);
  vtkCamera* camera = gl.renderer()->GetActiveCamera();
  camera->SetPosition(0, 0, 3);
  camera->SetFocalPoint(0, 0, 0);
  camera->SetViewUp(0, 1, 0);
  camera->SetViewAngle(60);
  camera->SetClippingRange(0.1, 100);

  vtkNew<vtkSphereSource> sphere;
  sphere->SetThetaResolution(16);
  sphere->SetPhiResolution(12);
  vtkNew<vtkCubeSource> cube;
  vtkNew<vtkPlaneSource> plane;
  const double colors[4][3] = {{0.9, 0.2, 0.1}, {0.1, 0.7, 0.3}, {0.2, 0.3, 0.95}, {0.8, 0.8, 0.1}};
  std::vector<vtkSmartPointer<OpenVRActor>> pieces;
  // Lit meshes of one look in four colours, turned and scaled by their user matrices.
  for (int i = 0; i < 4; ++i) {
    const double at[3] = {-1.0 + 0.65 * i, 0.55, 0.0};
    pieces.push_back(piece(i % 2 ? static_cast<vtkAlgorithm*>(sphere) : static_cast<vtkAlgorithm*>(cube), colors[i],
                           at, 25.0 * i, 0.35));
  }
  // Unlit textured panels sharing a texture.
  vtkSmartPointer<vtkTexture> texture = checkerTexture();
  for (int i = 0; i < 2; ++i) {
    const double at[3] = {-0.6 + 1.1 * i, -0.15, 0.1};
    auto panel = piece(plane, colors[3 - i], at, 10.0 + 30.0 * i, 0.5);
    panel->GetProperty()->LightingOff();
    panel->GetProperty()->SetAmbient(1.0);
    panel->GetProperty()->SetDiffuse(0.0);
    panel->GetProperty()->SetColor(1.0, 1.0, 1.0);
    panel->SetTexture(texture);
    pieces.push_back(panel);
  }
  // Ambient and diffuse colours that differ.
  const double low[3] = {-0.7, -0.8, 0.0};
  auto twoTone = piece(cube, colors[0], low, 40.0, 0.3);
  twoTone->GetProperty()->SetAmbientColor(0.1, 0.1, 0.9);
  twoTone->GetProperty()->SetAmbient(0.5);
  pieces.push_back(twoTone);
  // Colours of its own: drawn by its own actor.
  vtkNew<vtkSphereSource> coloured;
  coloured->Update();
  vtkNew<vtkPolyData> colouredData;
  colouredData->DeepCopy(coloured->GetOutput());
  vtkNew<vtkUnsignedCharArray> rgb;
  rgb->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < colouredData->GetNumberOfPoints(); ++i)
    rgb->InsertNextTuple3(i % 3 == 0 ? 255 : 30, i % 3 == 1 ? 255 : 30, 200);
  colouredData->GetPointData()->SetScalars(rgb);
  auto ownColours = vtkSmartPointer<OpenVRActor>::New();
  vtkNew<vtkPolyDataMapper> ownMapper;
  ownMapper->SetInputData(colouredData);
  ownColours->SetMapper(ownMapper);
  vtkNew<vtkMatrix4x4> ownPlace;
  ownPlace->SetElement(0, 3, 0.7);
  ownPlace->SetElement(1, 3, -0.8);
  ownPlace->SetElement(0, 0, 0.5);
  ownPlace->SetElement(1, 1, 0.5);
  ownPlace->SetElement(2, 2, 0.5);
  ownColours->SetUserMatrix(ownPlace);
  pieces.push_back(ownColours);
  for (auto& p : pieces) gl.renderer()->AddActor(p);

  const std::vector<int> own = pixels(gl);
  vtkNew<AvatarBatch> batch;
  gl.renderer()->AddViewProp(batch);
  std::vector<OpenVRActor*> members;
  for (auto& p : pieces) members.push_back(p);
  batch->setMembers(members);
  for (auto& p : pieces) EXPECT_TRUE(p->GetShowsNothing());
  const std::vector<int> batched = pixels(gl);
  const Comparison first = compare(own, batched);
  EXPECT_GT(first.drawn, kSide * kSide / 8) << "the pieces should cover the view";
  EXPECT_LE(first.differing, first.drawn / 100);
  // The meshes: the lit look, the textured look, the two-tone piece; the coloured one draws itself.
  EXPECT_EQ(batch->meshCount(), 3);
  EXPECT_EQ(batch->ownDrawCount(), 1);

  // A piece moves, another turns colour, a third hides: the batch follows after invalidate.
  pieces[1]->GetUserMatrix()->SetElement(1, 3, 0.1);
  pieces[1]->GetUserMatrix()->Modified();
  pieces[2]->GetProperty()->SetDiffuseColor(1.0, 0.0, 1.0);
  pieces[2]->GetProperty()->SetAmbientColor(1.0, 0.0, 1.0);
  pieces[4]->SetVisibility(0);
  batch->invalidate();
  const std::vector<int> changedBatched = pixels(gl);
  batch->setMembers({});
  for (auto& p : pieces) EXPECT_FALSE(p->GetShowsNothing());
  const std::vector<int> changedOwn = pixels(gl);
  const Comparison changes = compare(own, changedOwn);
  EXPECT_GT(changes.differing, 100) << "the changes should show";
  EXPECT_LE(compare(changedOwn, changedBatched).differing, changes.drawn / 100);

  // Without members the batch draws nothing.
  gl.renderer()->RemoveViewProp(batch);
  const std::vector<int> without = pixels(gl);
  gl.renderer()->AddViewProp(batch);
  EXPECT_EQ(compare(without, pixels(gl)).differing, 0);
}
