// Drawable scenes drawn into a plain VTK window under Xvfb.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <cstdlib>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellData.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkCellArray.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkPlane.h>
#include <vtkPlaneCollection.h>
#include <vtkPolyData.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include "StringHelper.h"
#include "WindowPixels.h"

#include "kvg/CollectionNode.h"
#include "kvg/DrawableProp.h"
#include "kvg/DrawablePropFactory.h"
#include "kvg/PartBatchProp.h"
#include "kvg/DrawableScene.h"
#include "kvg/DrawableSession.h"
#include "kvg/ImageDataNode.h"
#include "kvg/PartDrawable.h"
#include "kvg/FreeTypeFontManager.h"
#include "kvg/LabelDrawable.h"
#include "kvg/Plane.h"
#include "kvg/PolyDataNode.h"
#include "kvg/RendererFactory.h"
#include "kvg/RendererNodeStream.h"
#include "kvg/RendererObjectRegistryBase.h"
#include "kvg/SceneCanvas.h"
#include "kvg/SessionExtension.h"
#include "kvg/SurfaceDrawable.h"
#include "kvg/TriadDrawable.h"
#include "kvg/VectorSurfaceDrawable.h"

namespace {

class SceneRender : public ::testing::Test {
 protected:
  void SetUp() override {
    session = std::make_unique<kvg::DrawableSession>(kvg::RendererObjectRegistryBase::getNextHandle(0), -1);
    window = vtkSmartPointer<vtkRenderWindow>::New();
    window->SetOffScreenRendering(1);
    window->SetSize(160, 120);
    window->SetMultiSamples(0);

    kvg::RendererNodeStream stream(*session);
    canvas = new kvg::SceneCanvas;
    canvas->setBackground({0.0, 0.0, 0.0});
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetThetaResolution(32);
    sphere->SetPhiResolution(16);
    sphere->Update();
    ball = new kvg::SurfaceDrawable;
    ball->setName("Ball Boundary");
    ball->setDataNode(kvg::Ptr<kvg::Object>(new kvg::PolyDataNode(sphere->GetOutput())));
    base = new kvg::BaseAttributes;
    base->setColor({1.0, 0.0, 0.0});
    ball->addAttributes(base);
    canvas->getDrawables()->addNode(ball);
    kvg::Ptr<kvg::Camera> camera(new kvg::Camera);
    camera->setPosition({0.0, 0.0, 5.0});
    camera->setFocalPoint({0.0, 0.0, 0.0});
    canvas->setCamera(camera);
    stream.addNode(canvas, "SceneCanvas_1");
    stream.commit();
    scene = session->getDrawableScenes().createScene(new kvg::GenericWindowResourceManager(window, false),
                                                      "SceneCanvas_1");
  }
  void TearDown() override {
    session.reset();
    window->Finalize();
  }

  // Pixels whose red channel is bright and green dark: the red ball, lit.
  int redPixels() {
    return countPixels(window, [](int r, int g, int) { return r > 60 && g < 30; });
  }

  std::unique_ptr<kvg::DrawableSession> session;
  vtkSmartPointer<vtkRenderWindow> window;
  kvg::Ptr<kvg::SceneCanvas> canvas;
  kvg::Ptr<kvg::SurfaceDrawable> ball;
  kvg::Ptr<kvg::BaseAttributes> base;
  kvg::DrawableScene* scene = nullptr;
};

}  // namespace

TEST_F(SceneRender, ModelRendererOwnsLayerOneAndBackgroundRenderersComeWithTheCanvas) {
  EXPECT_EQ(scene->hasModelRenderer(), nullptr);
  scene->update(false);
  ASSERT_NE(scene->hasModelRenderer(), nullptr);
  EXPECT_GE(scene->hasModelRenderer()->getVTKRenderer()->GetLayer(), 1);
  EXPECT_EQ(scene->hasModelRenderer()->hasSceneCanvas(), canvas.get());
  ASSERT_NE(scene->hasRenderer("Background"), nullptr);
  EXPECT_EQ(scene->hasRenderer("Background")->getVTKRenderer()->GetLayer(), 0);
  EXPECT_EQ(scene->hasRenderer("Backdrop"), nullptr);
  EXPECT_EQ(scene->hasRenderer("Orientation"), nullptr);
  EXPECT_TRUE(window->HasRenderer(scene->hasModelRenderer()->getVTKRenderer()));

  canvas->setBackdrop({0.1, 0.1, 0.1}, {0.3, 0.3, 0.3});
  canvas->getDrawables()->addNode(new kvg::TriadDrawable);
  scene->update(false);
  ASSERT_NE(scene->hasRenderer("Orientation"), nullptr);
  EXPECT_GT(scene->hasRenderer("Orientation")->getVTKRenderer()->GetLayer(),
            scene->hasModelRenderer()->getVTKRenderer()->GetLayer());
  ASSERT_NE(scene->hasRenderer("Backdrop"), nullptr);
  EXPECT_TRUE(scene->hasRenderer("Backdrop")->getVTKRenderer()->GetGradientBackground());
}

// The background renderer shows the canvas's title in white across its top (the headset's HUD
// is a snapshot of it); an empty title shows nothing.
TEST_F(SceneRender, TheBackgroundRendererShowsTheCanvasTitle) {
  window->SetSize(400, 120);
  base->setVisibility(false, false);
  auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
  scene->update(false);
  EXPECT_EQ(countPixels(window, white), 0);
  canvas->setTitle("Wake");
  scene->update(false);
  EXPECT_GT(countPixels(window, white), 100);
  canvas->setTitle("");
  scene->update(false);
  EXPECT_EQ(countPixels(window, white), 0);
}

TEST_F(SceneRender, DrawsTheModelAndHidesItThroughItsBaseAttributes) {
  scene->update(false);
  EXPECT_GT(redPixels(), 500);
  vtkProp* prop = scene->findProp(ball->getKey());
  ASSERT_NE(prop, nullptr);
  EXPECT_TRUE(prop->IsA("DrawableProp"));
  EXPECT_EQ(kvg::DrawableProp::SafeDownCast(prop)->GetDrawableName(), "Ball Boundary");
  base->setVisibility(false, false);
  scene->update(false);
  EXPECT_EQ(redPixels(), 0);
  // A highlighted drawable shows in the highlight colour instead.
  base->setVisibility(true, false);
  base->setHighlightEnabled(true);
  scene->update(false);
  EXPECT_EQ(redPixels(), 0);
}

TEST_F(SceneRender, CanvasClipPlanesCutTheModel) {
  scene->update(false);
  ASSERT_GT(redPixels(), 500);
  // Keeps what lies in front of z = 10: nothing of the ball.
  canvas->hasClipPlanesAttributes()->hasClippingPlanes()->addNode(new kvg::Plane({0, 0, 10}, {0, 0, 1}));
  scene->update(false);
  EXPECT_EQ(scene->hasModelRenderer()->getClippingPlanes()->GetNumberOfItems(), 1);
  EXPECT_EQ(redPixels(), 0);
}

TEST_F(SceneRender, AFreshActiveCameraGetsTheScenesCameraAndAKnownOneIsLeftAlone) {
  scene->update(false);
  vtkRenderer* model = scene->hasModelRenderer()->getVTKRenderer();
  auto fresh = vtkSmartPointer<vtkCamera>::New();
  model->SetActiveCamera(fresh);
  scene->update(false);
  EXPECT_DOUBLE_EQ(fresh->GetPosition()[2], 5.0);
  fresh->SetPosition(0.0, 0.0, 9.0);
  scene->update(false);
  EXPECT_DOUBLE_EQ(fresh->GetPosition()[2], 9.0);
}

TEST_F(SceneRender, ANewSetOfNodesReplacesEveryProp) {
  scene->update(false);
  vtkProp* before = scene->findProp(ball->getKey());
  {
    kvg::RendererNodeStream stream(*session);
    kvg::Ptr<kvg::SceneCanvas> empty(new kvg::SceneCanvas);
    empty->setBackground({0, 0, 0});
    stream.addNode(empty, "SceneCanvas_1");
    stream.commit();
  }
  scene->update(false);
  EXPECT_EQ(scene->getPropCount(), 0u);
  EXPECT_EQ(redPixels(), 0);
  (void)before;
}

// Props of many drawables come and go in one walk of the renderer's list: the renderer ends with
// the props of the drawables there are, each with the renderer among its consumers, and keeps
// the props others put in it, in their order; the props that went no longer name it.
TEST_F(SceneRender, PropsOfManyDrawablesComeAndGoAndOtherPropsStay) {
  scene->update(false);
  vtkRenderer* model = scene->hasModelRenderer()->getVTKRenderer();
  auto other = vtkSmartPointer<vtkActor>::New();
  model->AddActor(other);
  std::vector<kvg::Ptr<kvg::SurfaceDrawable>> many;
  for (int i = 0; i < 200; ++i) {
    many.emplace_back(new kvg::SurfaceDrawable);
    many.back()->setName("Part " + std::to_string(i));
    many.back()->setDataNode(ball->getDataNode());
    many.back()->addAttributes(base);
    canvas->getDrawables()->addNode(many.back());
  }
  scene->update(false);
  const auto props = [&] {
    std::vector<vtkProp*> out;
    vtkCollectionSimpleIterator it;
    model->GetViewProps()->InitTraversal(it);
    while (vtkProp* p = model->GetViewProps()->GetNextProp(it)) out.push_back(p);
    return out;
  };
  std::vector<vtkProp*> now = props();
  ASSERT_EQ(now.size(), 202u);
  EXPECT_EQ(now[1], other.GetPointer());
  for (vtkProp* p : now) EXPECT_TRUE(p->IsConsumer(model));
  EXPECT_EQ(scene->getPropCount(), 201u);

  // Half of them go and the ball changes: its prop is made anew.
  std::vector<vtkSmartPointer<vtkProp>> gone(now.begin() + 102, now.end());
  vtkSmartPointer<vtkProp> oldBall = scene->findProp(ball->getKey());
  for (int i = 0; i < 100; ++i) canvas->getDrawables()->removeNode(many[size_t(100 + i)]);
  ball->setName("Ball Boundary 2");
  scene->update(false);
  now = props();
  ASSERT_EQ(now.size(), 102u);
  EXPECT_EQ(now[0], other.GetPointer());
  EXPECT_TRUE(other->IsConsumer(model));
  for (vtkProp* p : now) EXPECT_TRUE(p->IsConsumer(model));
  for (vtkProp* p : gone) EXPECT_FALSE(p->IsConsumer(model));
  EXPECT_FALSE(oldBall->IsConsumer(model));
  EXPECT_NE(scene->findProp(ball->getKey()), oldBall.GetPointer());
  EXPECT_EQ(now.back(), scene->findProp(ball->getKey()));
  EXPECT_GT(redPixels(), 500);

  // All props made anew: only the other prop is left of the ones before.
  std::vector<vtkSmartPointer<vtkProp>> before(now.begin() + 1, now.end());
  scene->update(true);
  now = props();
  ASSERT_EQ(now.size(), 102u);
  EXPECT_EQ(now[0], other.GetPointer());
  for (vtkProp* p : before) EXPECT_FALSE(p->IsConsumer(model));
  EXPECT_GT(redPixels(), 500);
}

TEST_F(SceneRender, RenderersComeFromTheFactoryAndServicesHearOfUpdates) {
  std::vector<std::string> made;
  kvg::RendererFactory::setCreateFunction([&](const std::string& name) {
    made.push_back(name);
    return vtkSmartPointer<vtkRenderer>::New();
  });
  struct Listener : kvg::SessionExtension {
    explicit Listener(kvg::DrawableSession&) {}
    void sceneUpdated(kvg::DrawableScene&) override { ++updates; }
    int updates = 0;
  };
  Listener& listener = session->getOrCreateExtension<Listener>("listener");
  scene->update(false);
  kvg::RendererFactory::setCreateFunction(nullptr);
  EXPECT_EQ(made, (std::vector<std::string>{"Model", "Background"}));
  EXPECT_EQ(listener.updates, 1);
}

// A plane section cut from a volume shows its scalars through its colour map, seen face on or at
// a slant: the head light does not darken it to black when its normal runs across the view.
TEST_F(SceneRender, APlaneSectionShowsItsColourMapAtASlant) {
  base->setVisibility(false, false);
  auto volume = vtkSmartPointer<vtkImageData>::New();
  volume->SetDimensions(3, 3, 3);
  volume->SetOrigin(-1, -1, -1);
  volume->SetSpacing(1, 1, 1);
  auto pressure = vtkSmartPointer<vtkFloatArray>::New();
  pressure->SetName("pressure");
  for (vtkIdType i = 0; i < volume->GetNumberOfPoints(); ++i) pressure->InsertNextValue(float(volume->GetPoint(i)[1]));
  volume->GetPointData()->AddArray(pressure);
  for (const kvg::Vec3& normal : {kvg::Vec3{0.0, 0.0, 1.0}, kvg::Vec3{1.0, 0.0, 0.3}}) {
    SCOPED_TRACE(normal[0]);
    kvg::Ptr<kvg::PartDrawable> section(new kvg::PartDrawable);
    section->setName("Cut PlaneSection");
    section->setPartType(kvg::PartDrawable::PlaneSection);
    section->setP0({0.0, 0.0, 0.0});
    section->setP1(normal);
    section->setDataNode(kvg::Ptr<kvg::Object>(new kvg::ImageDataNode(volume)));
    kvg::Ptr<kvg::BaseAttributes> colours(new kvg::BaseAttributes);
    colours->setColorArray("pressure");
    colours->setColorMap("coolwarm");
    colours->setScalarRange(-1.0, 1.0);
    section->addAttributes(colours);
    canvas->getDrawables()->addNode(section);
    scene->update(false);
    // The map's two ends at full strength: blue below, red above.
    EXPECT_GT(countPixels(window, [](int r, int, int b) { return b > 160 && r < 90; }), 40);
    EXPECT_GT(countPixels(window, [](int r, int g, int b) { return r > 150 && g < 60 && b < 90; }), 40);
    canvas->getDrawables()->removeNode(section);
  }
}

namespace {
// The total area of the prop's triangles and the height of its bounds.
void labelGeometry(vtkProp* prop, double& area, double& width, double& height, vtkIdType& polys) {
  area = 0;
  width = 0;
  height = 0;
  polys = 0;
  auto* actor = vtkActor::SafeDownCast(prop);
  vtkPolyData* data = actor && actor->GetMapper() ? vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput()) : nullptr;
  if (!data) return;
  width = data->GetBounds()[1] - data->GetBounds()[0];
  height = data->GetBounds()[3] - data->GetBounds()[2];
  polys = data->GetNumberOfPolys();
  vtkCellArray* cells = data->GetPolys();
  vtkIdType n;
  const vtkIdType* ids;
  for (cells->InitTraversal(); cells->GetNextCell(n, ids);) {
    if (n != 3) continue;
    double a[3], b[3], c[3];
    data->GetPoint(ids[0], a);
    data->GetPoint(ids[1], b);
    data->GetPoint(ids[2], c);
    area += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
  }
}
}  // namespace

// Labels are drawn in the font manager's default font once there is one: filled glyphs whose
// capital letter is the label's height, with the holes of the letters open; without a font
// folder they keep the stroke font.
TEST_F(SceneRender, LabelsTakeTheDefaultFontOfTheFontFolder) {
  kvg::FreeTypeFontManager& fonts = kvg::FreeTypeFontManager::getSingleton();
  fonts.clear();
  EXPECT_FALSE(fonts.addFontDirectory(L"/nonexistent/font", false));
  EXPECT_FALSE(setDefaultKvgFont());

  // A canvas holding the label replaces the ball's.
  kvg::Ptr<kvg::LabelDrawable> label(new kvg::LabelDrawable);
  auto show = [&](const std::string& text) {
    kvg::RendererNodeStream stream(*session);
    kvg::Ptr<kvg::SceneCanvas> labelled(new kvg::SceneCanvas);
    label = new kvg::LabelDrawable;
    label->setName("Label");
    label->setText(text);
    label->setHeight(0.5);
    labelled->getDrawables()->addNode(label);
    stream.addNode(labelled, "SceneCanvas_1");
    stream.commit();
    scene->update(false);
  };
  show("O");
  ASSERT_NE(scene->findProp(label->getKey()), nullptr);
  double strokeArea, strokeWidth, strokeHeight;
  vtkIdType strokePolys;
  labelGeometry(scene->findProp(label->getKey()), strokeArea, strokeWidth, strokeHeight, strokePolys);
  ASSERT_GT(strokePolys, 0);

  const char* bin = std::getenv("QUONIX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(fonts.addFontDirectory(StringHelper::toWString(std::string(bin) + "/font"), false));
  ASSERT_TRUE(setDefaultKvgFont());
  EXPECT_EQ(fonts.getDefaultFontFile(), std::string(bin) + "/font/kelmar_global_roman.ttf");
  show("O");
  double area, width, height;
  vtkIdType polys;
  labelGeometry(scene->findProp(label->getKey()), area, width, height, polys);
  const vtkSmartPointer<vtkPolyData> outline = fonts.textOutline("O");
  ASSERT_TRUE(outline);
  EXPECT_EQ(polys, outline->GetNumberOfPolys());
  EXPECT_NE(polys, strokePolys);
  // A round letter overshoots the capital height a little.
  EXPECT_NEAR(height, 0.5, 0.05);
  // A ring, not a disc: well under the ellipse of the letter's outer edge (0.785 of its box).
  EXPECT_GT(area, 0.15 * width * height);
  EXPECT_LT(area, 0.6 * width * height);
  fonts.clear();
}

namespace {
// A plate 2 x 2 from x0 facing the camera; with a cell array "c" of 1 and point vectors "v"
// along +z when withArrays.
kvg::Ptr<kvg::Node> plateNode(double x0, bool withArrays) {
  auto plate = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(x0, -1, 0);
  points->InsertNextPoint(x0 + 2, -1, 0);
  points->InsertNextPoint(x0 + 2, 1, 0);
  points->InsertNextPoint(x0, 1, 0);
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType quad[4] = {0, 1, 2, 3};
  polys->InsertNextCell(4, quad);
  plate->SetPoints(points);
  plate->SetPolys(polys);
  if (withArrays) {
    auto c = vtkSmartPointer<vtkFloatArray>::New();
    c->SetName("c");
    c->InsertNextValue(1.0f);
    plate->GetCellData()->AddArray(c);
    auto v = vtkSmartPointer<vtkFloatArray>::New();
    v->SetName("v");
    v->SetNumberOfComponents(3);
    for (int i = 0; i < 4; ++i) v->InsertNextTuple3(0, 0, 1);
    plate->GetPointData()->AddArray(v);
  }
  return kvg::Ptr<kvg::Node>(new kvg::PolyDataNode(plate));
}

// A blue plate 2 x 2 from x = -1 through the origin, added among the canvas's drawables.
kvg::Ptr<kvg::SurfaceDrawable> addBluePlate(kvg::SceneCanvas& canvas) {
  kvg::Ptr<kvg::SurfaceDrawable> plate(new kvg::SurfaceDrawable);
  plate->setDataNode(plateNode(-1.0, false));
  kvg::Ptr<kvg::BaseAttributes> blue(new kvg::BaseAttributes);
  blue->setColor({0.0, 0.0, 1.0});
  plate->addAttributes(blue);
  canvas.getDrawables()->addNode(plate);
  return plate;
}
}  // namespace

// A list of data sets of which only some hold the colour array and the glyph vectors: those
// show their colours and arrows, the others the plain colour and no arrows, where appending them
// lost both arrays for all; colours by a cell array stay beside the arrows.
TEST_F(SceneRender, AListShowsItsArraysWhereItsDataSetsHoldThem) {
  base->setVisibility(false, false);
  kvg::Ptr<kvg::CollectionNode> list(new kvg::CollectionNode);
  list->addNode(plateNode(-2, true));
  list->addNode(plateNode(0, false));
  kvg::Ptr<kvg::VectorSurfaceDrawable> plates(new kvg::VectorSurfaceDrawable);
  plates->setDataNode(list);
  kvg::Ptr<kvg::BaseAttributes> colours(new kvg::BaseAttributes);
  colours->setColor({1.0, 1.0, 1.0});
  colours->setColorArray("c");
  colours->setColorMap("coolwarm");
  colours->setScalarRange(0.0, 1.0);
  plates->addAttributes(colours);
  kvg::Ptr<kvg::GlyphAttributes> glyphs(new kvg::GlyphAttributes);
  glyphs->setVectorArray("v");
  glyphs->setScaleFactor(0.5);
  plates->addAttributes(glyphs);
  canvas->getDrawables()->addNode(plates);
  scene->update(false);

  EXPECT_GT(countPixels(window, [](int r, int g, int b) { return r > 150 && g < 60 && b < 90; }), 200);
  EXPECT_GT(countPixels(window, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }), 200);
  vtkActor* actor = nullptr;
  vtkPropCollection* props = scene->hasModelRenderer()->getVTKRenderer()->GetViewProps();
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp())
    if (auto* p = kvg::DrawableProp::SafeDownCast(prop))
      if (p->GetDrawableClassName() == "VectorSurfaceDrawable") actor = p;
  ASSERT_NE(actor, nullptr);
  auto* shown = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput());
  ASSERT_NE(shown, nullptr);
  // Two plates and an arrow at each of the first plate's four points.
  EXPECT_GT(shown->GetNumberOfCells(), 2 + 4 * 3);
  double bounds[6];
  shown->GetBounds(bounds);
  EXPECT_NEAR(bounds[5], 0.5, 1e-6);  // the arrows' tips
}

// Text is UTF-8: letters beyond ASCII are drawn in the font, and a character the font has no
// glyph for shows as the replacement character rather than vanishing. The stroke font, which has
// ASCII only, gets "?" in their place.
TEST(FontOutlines, KeepEveryLetterAndReplaceWhatTheFontLacks) {
  kvg::FreeTypeFontManager& fonts = kvg::FreeTypeFontManager::getSingleton();
  fonts.clear();
  const char* bin = std::getenv("QUONIX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  ASSERT_TRUE(fonts.addFontDirectory(StringHelper::toWString(std::string(bin) + "/font"), false));
  ASSERT_TRUE(setDefaultKvgFont());
  const auto width = [](const vtkSmartPointer<vtkPolyData>& outline) {
    double bounds[6];
    outline->GetBounds(bounds);
    return bounds[1] - bounds[0];
  };
  const auto plain = fonts.textOutline("Wrmebergang");
  const auto umlauts = fonts.textOutline("W\xC3\xA4rme\xC3\xBC" "bergang");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(umlauts);
  EXPECT_GT(width(umlauts), width(plain) + 0.8) << "two letters' room";
  EXPECT_GT(umlauts->GetNumberOfPolys(), plain->GetNumberOfPolys());
  // „ and “, one glyph each.
  const auto quotes = fonts.textOutline("\xE2\x80\x9E\xE2\x80\x9C");
  ASSERT_TRUE(quotes);
  EXPECT_GT(quotes->GetNumberOfPolys(), 0);

  // The bundled font has no CJK ideographs; it has the replacement character. A malformed
  // sequence shows the same way.
  const auto replacement = fonts.textOutline("\xEF\xBF\xBD");
  ASSERT_TRUE(replacement);
  for (const char* lacking : {"\xE4\xB8\xAD", "\xC3"}) {
    const auto shown = fonts.textOutline(lacking);
    ASSERT_TRUE(shown) << lacking;
    EXPECT_EQ(shown->GetNumberOfPolys(), replacement->GetNumberOfPolys()) << lacking;
    EXPECT_NEAR(width(shown), width(replacement), 1e-9) << lacking;
  }
  fonts.clear();

  EXPECT_EQ(kvg::FreeTypeFontManager::strokeFontText("W\xC3\xA4rme \xE4\xB8\xAD!"), "W?rme ?!");
  EXPECT_EQ(kvg::FreeTypeFontManager::strokeFontText("plain ASCII ~"), "plain ASCII ~");
}

namespace {
// What the window shows, RGB row by row.
std::vector<unsigned char> windowImage(vtkRenderWindow* window) {
  std::vector<unsigned char> out;
  countPixels(window, [&](int r, int g, int b) {
    out.insert(out.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b)});
    return false;
  });
  return out;
}

// Pixels where any channel of the two images differs by more than two levels.
int differingPixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  int count = 0;
  for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
    for (size_t k = 0; k < 3; ++k)
      if (std::abs(int(a[i + k]) - int(b[i + k])) > 2) {
        ++count;
        break;
      }
  return count;
}

kvg::Ptr<kvg::PartDrawable> makePart(const std::string& name, int type, const kvg::Vec3& p0, const kvg::Vec3& p1,
                                     const kvg::Vec3& p2, double size, const kvg::Vec3& color) {
  kvg::Ptr<kvg::PartDrawable> part(new kvg::PartDrawable);
  part->setName(name);
  part->setPartType(type);
  part->setP0(p0);
  part->setP1(p1);
  part->setP2(p2);
  part->setSize(size);
  kvg::Ptr<kvg::BaseAttributes> look(new kvg::BaseAttributes);
  look->setColor(color);
  part->addAttributes(look);
  return part;
}

// The pixels of orange parts (1, 0.6, 0.2) lit, of them the ones in the highlight colour
// (1, 0.75, 0.1), and their mean red.
struct PartTone {
  int pixels = 0, highlighted = 0;
  double red = 0;
};
PartTone partTone(const std::vector<unsigned char>& image) {
  PartTone t;
  for (size_t i = 0; i + 2 < image.size(); i += 3) {
    const int r = image[i], g = image[i + 1], b = image[i + 2];
    if (r < 40 || b > 60 || g < r / 2) continue;
    ++t.pixels;
    t.red += r;
    if (g > r * 2 / 3) ++t.highlighted;
  }
  if (t.pixels) t.red /= t.pixels;
  return t;
}

// The window drawn with the parts' own props (the finest spheres) in place of the scene's part
// batches, which are hidden for it.
std::vector<unsigned char> ownPropsImage(kvg::DrawableScene& scene, vtkRenderWindow* window,
                                         const std::vector<kvg::Ptr<kvg::PartDrawable>>& parts) {
  std::vector<std::pair<kvg::PartBatchProp*, int>> batches;
  for (kvg::PartBatchProp* batch : scene.getPartBatches()) {
    batches.emplace_back(batch, batch->GetVisibility());
    batch->SetVisibility(0);
  }
  vtkRenderer* model = scene.hasModelRenderer()->getVTKRenderer();
  const kvg::DrawablePropContext context{scene, scene.hasModelRenderer()->getClippingPlanes()};
  std::vector<vtkSmartPointer<vtkProp>> own;
  for (const auto& part : parts) {
    own.push_back(kvg::DrawablePropFactory::build(*part, context));
    model->AddViewProp(own.back());
  }
  const std::vector<unsigned char> image = windowImage(window);
  for (const auto& prop : own) model->RemoveViewProp(prop);
  for (const auto& batch : batches) batch.first->SetVisibility(batch.second);
  return image;
}
}  // namespace

// Parts of one kind and look are drawn by one batch each, pixel for pixel as the props of their
// own that the scene built for each part before: colours, the highlight colour, a hidden part,
// points, lines, plane probes and sections. Each part keeps a member prop of its name, which the
// batch draws (it is in no renderer).
TEST_F(SceneRender, PartsOfOneLookAreDrawnTogetherAsTheirOwnPropsWouldDrawThem) {
  base->setVisibility(false, false);
  using P = kvg::PartDrawable;
  std::vector<kvg::Ptr<P>> parts = {
      makePart("PointPart 1", P::PointPart, {-1.2, 0.3, 0}, {0, 0, 1}, {0, 0, 0}, 0.5, {1, 0, 0}),
      makePart("PointPart 2", P::PointPart, {-0.4, 0.3, 0}, {0, 0, 1}, {0, 0, 0}, 0.5, {0, 1, 0}),
      makePart("PointPart 3", P::PointPart, {0.4, 0.3, 0.5}, {0, 0, 1}, {0, 0, 0}, 0.3, {0, 0, 1}),
      makePart("PointPart 4", P::PointPart, {1.2, 0.3, 0}, {0, 0, 1}, {0, 0, 0}, 0.5, {1, 0, 0}),
      makePart("PointPart 5", P::PointPart, {0, 1.0, 0}, {0, 0, 1}, {0, 0, 0}, 0.5, {1, 1, 1}),
      makePart("LinePart 1", P::LinePart, {-1.5, -1, 0}, {1.5, -0.9, 0}, {0, 0, 0}, 0.1, {1, 1, 0}),
      makePart("LinePart 2", P::LinePart, {-1.5, -1.2, 0}, {1.5, -1.1, 0}, {0, 0, 0}, 0.1, {0, 1, 1}),
      makePart("PlaneProbePart 1", P::PlaneProbePart, {-0.2, -0.6, 0}, {-1.0, -0.2, 0}, {-1.0, -0.6, 0}, 0.1,
               {1, 0, 1}),
      makePart("PlaneSection 1", P::PlaneSection, {0.8, -0.4, 0}, {0, 0, 1}, {0, 0, 0}, 0.6, {0.5, 1, 0.5}),
  };
  parts[3]->hasBaseAttributes()->setHighlightEnabled(true);
  parts[4]->hasBaseAttributes()->setVisibility(false, false);
  for (const auto& part : parts) canvas->getDrawables()->addNode(part);
  kvg::RendererNodeStream stream(*session, kvg::RendererNodeStream::MergeIntoScene);
  for (const auto& part : parts) stream.addNode(part);
  stream.commit();
  scene->update(false);

  vtkRenderer* model = scene->hasModelRenderer()->getVTKRenderer();
  EXPECT_EQ(scene->getPartBatches().size(), 4u);  // points, lines, probes, sections
  EXPECT_EQ(scene->getPropCount(), 1u);           // the ball's
  for (const auto& part : parts) {
    auto* member = kvg::DrawableProp::SafeDownCast(scene->findProp(part->getKey()));
    ASSERT_NE(member, nullptr) << part->getName();
    EXPECT_EQ(member->GetDrawableName(), part->getName());
    EXPECT_FALSE(member->IsConsumer(model));
  }
  EXPECT_FALSE(scene->findProp(parts[4]->getKey())->GetVisibility());
  // Point parts of one size share their members' mapper, each member still where its part is.
  const auto member = [&](int i) { return kvg::DrawableProp::SafeDownCast(scene->findProp(parts[i]->getKey())); };
  EXPECT_EQ(member(0)->GetMapper(), member(1)->GetMapper());
  EXPECT_EQ(member(0)->GetMapper(), member(3)->GetMapper());
  EXPECT_NE(member(0)->GetMapper(), member(2)->GetMapper());
  for (int i : {0, 1, 2, 3}) {
    const double* b = member(i)->GetBounds();
    const kvg::Vec3& at = parts[i]->getP0();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR((b[2 * k] + b[2 * k + 1]) / 2, at[k], 1e-6) << parts[i]->getName();
      EXPECT_NEAR(b[2 * k + 1] - b[2 * k], parts[i]->getSize(), 0.02 * parts[i]->getSize()) << parts[i]->getName();
    }
  }
  const std::vector<unsigned char> batched = windowImage(window);
  // The highlight colour shows, the hidden part does not.
  EXPECT_GT(countPixels(window, [](int r, int g, int b) { return r > 200 && g > 120 && g < 220 && b < 60; }), 100);

  const std::vector<unsigned char> single = ownPropsImage(*scene, window, parts);
  ASSERT_EQ(batched.size(), single.size());
  // The merged points are single precision where a point part's own prop adds its place in
  // double: a pixel on an outline may fall to the other side.
  EXPECT_LE(differingPixels(batched, single), 12);
}

// A server sends its whole scene for every change. The same parts in a new set of nodes keep
// their batches, members and merged geometry; a changed part rebuilds its own batch only; parts
// that go leave their batches, and a batch without parts goes.
TEST_F(SceneRender, ANewSetOfTheSamePartsKeepsTheBatchesAndAChangeRebuildsOnlyItsOwn) {
  base->setVisibility(false, false);
  const int count = int(kvg::PartBatchProp::MaxParts) + 200;
  const auto send = [&](int highlighted, int parts) {
    kvg::RendererNodeStream stream(*session);
    kvg::Ptr<kvg::SceneCanvas> next(new kvg::SceneCanvas);
    next->setBackground({0.0, 0.0, 0.0});
    kvg::Ptr<kvg::Camera> camera(new kvg::Camera);
    camera->setPosition({0.0, 0.0, 5.0});
    camera->setFocalPoint({0.0, 0.0, 0.0});
    next->setCamera(camera);
    for (int i = 0; i < parts; ++i) {
      auto part = makePart("PointPart " + std::to_string(i + 1), kvg::PartDrawable::PointPart,
                           {-1.5 + 0.1 * (i % 30), -1.0 + 0.1 * (i / 30 % 20), 0.0}, {0, 0, 1}, {0, 0, 0}, 0.08,
                           {0.2, 0.2, 1.0});
      part->hasBaseAttributes()->setHighlightEnabled(i == highlighted);
      next->getDrawables()->addNode(part);
    }
    stream.addNode(next, "SceneCanvas_1");
    stream.commit();
    scene->update(false);
  };
  const auto highlightPixels = [&] {
    return countPixels(window, [](int r, int g, int b) { return r > 150 && g > 90 && b < 60; });
  };
  send(-1, count);
  std::vector<kvg::PartBatchProp*> batches = scene->getPartBatches();
  ASSERT_EQ(batches.size(), 2u);
  // (The first drawing takes the spheres' resolution for their size.)
  EXPECT_EQ(highlightPixels(), 0);
  std::vector<vtkMTimeType> built;
  std::vector<std::vector<kvg::DrawableProp*>> members;
  for (kvg::PartBatchProp* b : batches) {
    built.push_back(b->getMergedData()->GetMTime());
    members.emplace_back();
    for (const auto& m : b->getMembers()) members.back().push_back(m);
  }
  EXPECT_EQ(members[0].size() + members[1].size(), size_t(count));
  // The spheres' triangles are shared by the batches' parts.
  for (size_t b = 0; b < batches.size(); ++b)
    EXPECT_NEAR(double(batches[b]->getTriangleBudget()),
                double(kvg::PartBatchProp::SphereTriangles) * double(members[b].size()) / count, 1.0);

  send(-1, count);
  ASSERT_EQ(scene->getPartBatches(), batches);
  for (size_t b = 0; b < batches.size(); ++b) {
    EXPECT_EQ(batches[b]->getMergedData()->GetMTime(), built[b]);
    for (size_t m = 0; m < members[b].size(); ++m) EXPECT_EQ(batches[b]->getMembers()[m].GetPointer(), members[b][m]);
  }

  // A part of the second batch (which one holds which is the batch's name order: compare by
  // the members' names).
  const int highlighted = count - 1;
  const size_t second = members[0].back()->GetDrawableName() == "PointPart " + std::to_string(count) ? 0 : 1;
  send(highlighted, count);
  ASSERT_EQ(scene->getPartBatches(), batches);
  EXPECT_NE(batches[second]->getMergedData()->GetMTime(), built[second]);
  EXPECT_EQ(batches[1 - second]->getMergedData()->GetMTime(), built[1 - second]);
  for (size_t m = 0; m < members[1 - second].size(); ++m)
    EXPECT_EQ(batches[1 - second]->getMembers()[m].GetPointer(), members[1 - second][m]);
  EXPECT_GT(highlightPixels(), 0);

  send(-1, 10);
  ASSERT_EQ(scene->getPartBatches().size(), 1u);
  EXPECT_EQ(scene->getPartBatches()[0]->getMembers().size(), 10u);
  vtkRenderer* model = scene->hasModelRenderer()->getVTKRenderer();
  EXPECT_EQ(model->GetViewProps()->GetNumberOfItems(), 1);
}

// The resolution for spheres of a size on screen: the coarsest whose chords stay within a pixel,
// a finer one at once, a coarser one only well below the border, the finest when even that is
// too coarse, and the present one for a size that is not a positive number; dots for spheres
// under a pixel across.
TEST(PartBatchResolution, FollowsTheSizeOnScreenWithHysteresis) {
  const std::vector<int> resolutions = {4, 8, 12, 16};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double radius;
    int current, expected;
  };
  const Case cases[] = {
      {0.3, 16, 4},  {1.2, 16, 8},  {1.8, 16, 16}, {1.8, 8, 12}, {1.8, 4, 12}, {100.0, 4, 16},
      {inf, 8, 16},  {0.0, 8, 8},   {-1.0, 12, 12}, {std::nan(""), 4, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvg::PartBatchProp::chooseResolution(resolutions, c.radius, c.current), c.expected)
        << "radius " << c.radius << " from " << c.current;

  // Dots under a pixel across: from spheres only once well under it, back at once at a pixel.
  const int dots = kvg::PartBatchProp::Dots;
  const Case representations[] = {
      {0.3, 16, dots}, {0.3, 8, dots},   {0.45, 8, 8},     {0.45, 16, 8}, {0.45, dots, dots}, {0.5, dots, 8},
      {1.8, dots, 12}, {inf, dots, 16}, {-1.0, dots, dots}, {std::nan(""), dots, dots},
  };
  for (const Case& c : representations)
    EXPECT_EQ(kvg::PartBatchProp::chooseRepresentation({8, 12, 16}, c.radius, c.current), c.expected)
        << "radius " << c.radius << " from " << c.current;

  // Parts without resolutions (lines, sections, probes): dots or their own geometry (0).
  const Case others[] = {
      {0.3, 0, dots}, {0.45, 0, 0}, {0.45, dots, dots}, {0.5, dots, 0}, {inf, dots, 0}, {-1.0, dots, dots}, {0.3, dots, dots},
  };
  for (const Case& c : others)
    EXPECT_EQ(kvg::PartBatchProp::chooseRepresentation({}, c.radius, c.current), c.expected)
        << "radius " << c.radius << " from " << c.current;
}

// Point parts far off are drawn with coarse spheres from their first drawing on (the finest are
// never built for the batch), looking as their own props' finest spheres do within a pixel's
// edge; brought near, they get the finest at the next drawing; far off again, a coarser one only
// after a few drawings; farther still, under a pixel across, dots where the spheres would show.
TEST_F(SceneRender, PointPartsAreTessellatedForTheirSizeOnScreen) {
  base->setVisibility(false, false);
  std::vector<kvg::Ptr<kvg::PartDrawable>> parts;
  for (int i = 0; i < 100; ++i)
    parts.push_back(makePart("PointPart " + std::to_string(i + 1), kvg::PartDrawable::PointPart,
                             {-0.9 + 0.2 * (i % 10), -0.9 + 0.2 * (i / 10), 0.0}, {0, 0, 1}, {0, 0, 0}, 0.04,
                             {1.0, 0.6, 0.2}));
  for (const auto& part : parts) canvas->getDrawables()->addNode(part);
  kvg::RendererNodeStream stream(*session, kvg::RendererNodeStream::MergeIntoScene);
  for (const auto& part : parts) stream.addNode(part);
  stream.commit();
  scene->update(false);
  ASSERT_EQ(scene->getPartBatches().size(), 1u);
  kvg::PartBatchProp* batch = scene->getPartBatches()[0];
  const int finest = kvg::DrawablePropFactory::PointPartResolutions.back();
  const vtkIdType finestPolys =
      kvg::DrawablePropFactory::pointPartSphere(0.02, finest)->GetNumberOfPolys() * vtkIdType(parts.size());
  EXPECT_LT(batch->getMergedData()->GetNumberOfPolys(), finestPolys / 2);
  const std::vector<unsigned char> coarse = windowImage(window);
  EXPECT_LT(batch->getResolution(), finest);
  EXPECT_LT(batch->getMergedData()->GetNumberOfPolys(), finestPolys / 2);
  EXPECT_GT(countPixels(window, [](int r, int g, int b) { return r > 60 && g > 30 && b < 60; }), 100);

  const std::vector<unsigned char> fine = ownPropsImage(*scene, window, parts);
  ASSERT_EQ(fine.size(), coarse.size());
  // Each sphere is about two pixels across: a pixel on its outline may fall to the other side,
  // and the coarser normals shade its few pixels a little differently (88 of them here).
  EXPECT_LE(differingPixels(fine, coarse), 150);

  // Picking and the part widgets keep the members' own (finest) spheres.
  auto* member = kvg::DrawableProp::SafeDownCast(scene->findProp(parts[0]->getKey()));
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(vtkPolyData::SafeDownCast(member->GetMapper()->GetInputDataObject(0, 0))->GetNumberOfPolys(),
            finestPolys / vtkIdType(parts.size()));

  vtkRenderer* model = scene->hasModelRenderer()->getVTKRenderer();
  vtkCamera* camera = model->GetActiveCamera();
  const std::array<double, 3> far = {camera->GetPosition()[0], camera->GetPosition()[1], camera->GetPosition()[2]};
  camera->SetPosition(-0.9, -0.9, 0.3);
  camera->SetFocalPoint(-0.9, -0.9, 0.0);
  model->ResetCameraClippingRange();
  window->Render();
  EXPECT_EQ(batch->getResolution(), finest);
  EXPECT_EQ(batch->getMergedData()->GetNumberOfPolys(), finestPolys);
  const std::vector<unsigned char> nearImage = windowImage(window);
  const PartTone near = partTone(nearImage);

  // Over its share of the triangles, the batch draws impostors at once: one point a part, each
  // shown as the sphere itself, its pixels those of the finest spheres but on their outlines
  // (where the facets cut in) and its tone theirs.
  const long budget = batch->getTriangleBudget();
  batch->setTriangleBudget(long(finestPolys) - 1);
  window->Render();
  EXPECT_EQ(batch->getResolution(), kvg::PartBatchProp::Impostors);
  EXPECT_EQ(batch->getMergedData()->GetNumberOfPolys(), 0);
  EXPECT_EQ(batch->getMergedData()->GetNumberOfPoints(), vtkIdType(parts.size()));
  const std::vector<unsigned char> impostorImage = windowImage(window);
  const PartTone impostors = partTone(impostorImage);
  ASSERT_EQ(impostorImage.size(), nearImage.size());
  EXPECT_GT(impostors.pixels, 300);
  EXPECT_NEAR(impostors.pixels, near.pixels, 0.05 * near.pixels);
  EXPECT_NEAR(impostors.red, near.red, 0.05 * near.red);
  int outline = 0;
  for (size_t i = 0; i + 2 < nearImage.size(); i += 3)
    outline += (partTone({nearImage.begin() + long(i), nearImage.begin() + long(i) + 3}).pixels !=
                partTone({impostorImage.begin() + long(i), impostorImage.begin() + long(i) + 3}).pixels);
  EXPECT_LT(outline, near.pixels / 10);
  // A clip plane cuts the spheres where it meets them: the batch leaves impostors (clipped whole
  // by their centres) at once for spheres, and shows what the parts' own props show.
  auto plane = vtkSmartPointer<vtkPlane>::New();
  plane->SetOrigin(-0.9, -0.9, 0.0);
  plane->SetNormal(1.0, 0.3, 0.0);
  vtkPlaneCollection* clipPlanes = scene->hasModelRenderer()->getClippingPlanes();
  clipPlanes->AddItem(plane);
  window->Render();
  EXPECT_NE(batch->getResolution(), kvg::PartBatchProp::Impostors);
  const PartTone cut = partTone(windowImage(window)), ownCut = partTone(ownPropsImage(*scene, window, parts));
  EXPECT_LT(cut.pixels, near.pixels * 2 / 3);
  EXPECT_NEAR(cut.pixels, ownCut.pixels, 0.05 * ownCut.pixels);
  clipPlanes->RemoveAllItems();
  window->Render();
  EXPECT_EQ(batch->getResolution(), kvg::PartBatchProp::Impostors);

  // While a sphere reaches the eye, the coarsest spheres over the budget instead (after a few
  // drawings, as for a smaller size); back near, within it, the finest at once.
  const int coarsest = kvg::DrawablePropFactory::PointPartResolutions.front();
  const vtkIdType coarsestPolys = kvg::DrawablePropFactory::pointPartSphere(0.02, coarsest)->GetNumberOfPolys();
  batch->setTriangleBudget(1);
  camera->SetPosition(-0.9, -0.9, 0.01);
  model->ResetCameraClippingRange();
  for (int i = 0; i < 20 && batch->getResolution() != coarsest; ++i) window->Render();
  EXPECT_EQ(batch->getResolution(), coarsest);
  EXPECT_EQ(batch->getMergedData()->GetNumberOfPolys(), coarsestPolys * vtkIdType(parts.size()));
  batch->setTriangleBudget(budget);
  camera->SetPosition(-0.9, -0.9, 0.3);
  model->ResetCameraClippingRange();
  window->Render();
  EXPECT_EQ(batch->getResolution(), finest);
  EXPECT_EQ(windowImage(window), nearImage);

  camera->SetPosition(far.data());
  camera->SetFocalPoint(0.0, 0.0, 0.0);
  model->ResetCameraClippingRange();
  window->Render();
  EXPECT_EQ(batch->getResolution(), finest);
  for (int i = 0; i < 20 && batch->getResolution() == finest; ++i) window->Render();
  EXPECT_LT(batch->getResolution(), finest);
  EXPECT_EQ(windowImage(window), coarse);

  // Farther off, under a pixel across, the parts are drawn as dots, over a blue plate through
  // their centres (half of each sphere stands out of it), one hidden, one highlighted.
  addBluePlate(*canvas);
  parts[44]->hasBaseAttributes()->setVisibility(false, false);
  parts[55]->hasBaseAttributes()->setHighlightEnabled(true);
  scene->update(false);
  camera->SetPosition(0.0, 0.0, 15.0);
  camera->SetFocalPoint(0.0, 0.0, 0.0);
  model->ResetCameraClippingRange();
  for (int i = 0; i < 20 && batch->getResolution() != kvg::PartBatchProp::Dots; ++i) window->Render();
  ASSERT_EQ(batch->getResolution(), kvg::PartBatchProp::Dots);
  EXPECT_EQ(batch->getMergedData()->GetNumberOfPolys(), 0);
  EXPECT_EQ(batch->getMergedData()->GetNumberOfVerts(), vtkIdType(parts.size()) - 1);
  const PartTone dots = partTone(windowImage(window)), spheres = partTone(ownPropsImage(*scene, window, parts));
  // Each shown part lights its one pixel, none lost in the plate, one in the highlight colour;
  // a sphere under a pixel across covers at most the one pixel centre it is drawn at.
  EXPECT_EQ(dots.pixels, int(parts.size()) - 1);
  EXPECT_EQ(dots.highlighted, 1);
  EXPECT_LE(spheres.pixels, dots.pixels);
  EXPECT_GT(spheres.pixels, 0);
  // A dot has the tone its sphere shows as a whole, seen close (there it spans hundreds of
  // pixels, from the ambient tone at its rim to the full one where it faces the eye).
  EXPECT_NEAR(dots.red, near.red, 0.1 * near.red);
}

// A lone point part far off is one dot (a batch of one point, bounds without extent); brought
// near, it is a sphere again at the next drawing, and a dot again far off.
TEST_F(SceneRender, ALonePointPartFarOffIsADotAndNearASphereAgain) {
  base->setVisibility(false, false);
  auto part = makePart("PointPart 1", kvg::PartDrawable::PointPart, {0.0, 0.0, 0.0}, {0, 0, 1}, {0, 0, 0}, 0.04,
                       {1.0, 0.6, 0.2});
  canvas->getDrawables()->addNode(part);
  kvg::RendererNodeStream stream(*session, kvg::RendererNodeStream::MergeIntoScene);
  stream.addNode(part);
  stream.commit();
  scene->update(false);
  ASSERT_EQ(scene->getPartBatches().size(), 1u);
  kvg::PartBatchProp* batch = scene->getPartBatches()[0];
  vtkRenderer* model = scene->hasModelRenderer()->getVTKRenderer();
  vtkCamera* camera = model->GetActiveCamera();
  for (int round = 0; round < 2; ++round) {
    camera->SetPosition(0.0, 0.0, 60.0);
    model->ResetCameraClippingRange();
    for (int i = 0; i < 20 && batch->getResolution() != kvg::PartBatchProp::Dots; ++i) window->Render();
    ASSERT_EQ(batch->getResolution(), kvg::PartBatchProp::Dots) << round;
    EXPECT_EQ(partTone(windowImage(window)).pixels, 1) << round;

    camera->SetPosition(0.0, 0.0, 0.5);
    model->ResetCameraClippingRange();
    window->Render();
    EXPECT_EQ(batch->getResolution(), kvg::DrawablePropFactory::PointPartResolutions.back()) << round;
    EXPECT_GT(partTone(windowImage(window)).pixels, 100) << round;
  }
}

// Line parts, plane sections and plane probes far off, each under a pixel across, are drawn as
// dots in the colour their lines show (each batch as one set of points, one pixel a part, none
// lost in the plate behind them, one hidden, one highlighted); near, their own lines again at
// once, and the members keep their lines for picking throughout.
TEST_F(SceneRender, LinesSectionsAndProbesFarOffAreDrawnAsDotsInTheirTone) {
  base->setVisibility(false, false);
  using P = kvg::PartDrawable;
  const kvg::Vec3 orange = {1.0, 0.6, 0.2};
  std::vector<kvg::Ptr<P>> parts;
  const double h = 0.02, z = 0.01;
  for (int i = 0; i < 48; ++i) {
    const double x = -0.7 + 0.2 * (i % 8), y = -0.5 + 0.2 * (i / 8);
    const std::string n = std::to_string(i / 3 + 1);
    if (i % 3 == 0)
      parts.push_back(makePart("LinePart " + n, P::LinePart, {x - h, y - h, z}, {x + h, y + h, z}, {0, 0, 0}, 0.1, orange));
    else if (i % 3 == 1)
      parts.push_back(makePart("PlaneSection " + n, P::PlaneSection, {x, y, z}, {0, 0, 1}, {0, 0, 0}, 2 * h, orange));
    else
      parts.push_back(makePart("PlaneProbePart " + n, P::PlaneProbePart, {x + h, y - h, z}, {x - h, y + h, z},
                               {x - h, y - h, z}, 0.1, orange));
  }
  const kvg::Ptr<kvg::SurfaceDrawable> plate = addBluePlate(*canvas);
  parts[7]->hasBaseAttributes()->setVisibility(false, false);
  parts[20]->hasBaseAttributes()->setHighlightEnabled(true);
  for (const auto& part : parts) canvas->getDrawables()->addNode(part);
  kvg::RendererNodeStream stream(*session, kvg::RendererNodeStream::MergeIntoScene);
  stream.addNode(plate);
  for (const auto& part : parts) stream.addNode(part);
  stream.commit();
  scene->update(false);
  const std::vector<kvg::PartBatchProp*> batches = scene->getPartBatches();
  ASSERT_EQ(batches.size(), 3u);
  const auto representations = [&] {
    std::set<int> r;
    for (kvg::PartBatchProp* batch : batches) r.insert(batch->getResolution());
    return r;
  };
  const auto count = [&](vtkIdType (vtkPolyData::*cells)()) {
    vtkIdType n = 0;
    for (kvg::PartBatchProp* batch : batches) n += (batch->getMergedData()->*cells)();
    return n;
  };
  // Near: their own lines (one a line part, four a frame).
  window->Render();
  EXPECT_EQ(representations(), std::set<int>{0});
  EXPECT_EQ(count(&vtkPolyData::GetNumberOfLines), 16 * 1 + 15 * 4 + 16 * 4);
  const PartTone near = partTone(ownPropsImage(*scene, window, parts));
  EXPECT_GT(near.pixels, 200);

  vtkRenderer* model = scene->hasModelRenderer()->getVTKRenderer();
  vtkCamera* camera = model->GetActiveCamera();
  camera->SetPosition(0.0, 0.0, 20.0);
  model->ResetCameraClippingRange();
  for (int i = 0; i < 20 && representations() != std::set<int>{kvg::PartBatchProp::Dots}; ++i) window->Render();
  ASSERT_EQ(representations(), std::set<int>{kvg::PartBatchProp::Dots});
  EXPECT_EQ(count(&vtkPolyData::GetNumberOfLines), 0);
  EXPECT_EQ(count(&vtkPolyData::GetNumberOfVerts), vtkIdType(parts.size()) - 1);
  const PartTone dots = partTone(windowImage(window)), lines = partTone(ownPropsImage(*scene, window, parts));
  EXPECT_EQ(dots.pixels, int(parts.size()) - 1);
  EXPECT_EQ(dots.highlighted, 1);
  // Their own lines light about a pixel each there too (a line on a pixel's edge lights two).
  EXPECT_GT(lines.pixels, dots.pixels / 2);
  EXPECT_LE(lines.pixels, 2 * dots.pixels);
  EXPECT_NEAR(dots.red, near.red, 0.1 * near.red);
  for (const auto& part : parts) {
    auto* member = kvg::DrawableProp::SafeDownCast(scene->findProp(part->getKey()));
    ASSERT_NE(member, nullptr) << part->getName();
    EXPECT_GT(vtkPolyData::SafeDownCast(member->GetMapper()->GetInputDataObject(0, 0))->GetNumberOfLines(), 0);
  }

  camera->SetPosition(0.0, 0.0, 5.0);
  model->ResetCameraClippingRange();
  window->Render();
  EXPECT_EQ(representations(), std::set<int>{0});
  EXPECT_EQ(count(&vtkPolyData::GetNumberOfLines), 16 * 1 + 15 * 4 + 16 * 4);
}
