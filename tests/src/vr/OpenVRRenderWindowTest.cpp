/*
 * Tests the OpenVR render window against a simulated headset whose compositor writes each
 * submitted eye frame as a PNG under the capture directory. The StereoScene fixture is always used
 * the same way: startHeadset loads a simulator script and runs VR_Init under the render lock, then
 * build makes a one-eye-sized Qt GL window, the eye textures, the window's eye framebuffers and a
 * red cube in the model renderer. Tests render and submit, then read the captured frames back and
 * compare them with where the camera's eye matrices project room points. TearDown finalizes the
 * window with its context current, deletes the textures and shuts OpenVR down again under the
 * lock.
 */
#include <vtk_glew.h>

#include <gtest/gtest.h>

#include <openvr.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCamera.h>
#include <vtkCallbackCommand.h>
#include <vtkCubeSource.h>
#include <vtkColorTransferFunction.h>
#include <vtkCullerCollection.h>
#include <vtkFloatArray.h>
#include <vtkGPUVolumeRayCastMapper.h>
#include <vtkImageData.h>
#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkOpenGLRenderer.h>
#include <vtkOpenGLState.h>
#include <vtkPiecewiseFunction.h>
#include <vtkPointData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkTimerLog.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include "Configuration.h"
#include "OpenVRCamera.h"
#include "OpenVRRenderWindow.h"
#include "PngImage.h"
#include "RenderLock.h"
#include "SharedGlContexts.h"
#include "VRSimulator.h"
#include "VolumeRenderingManager.h"
#include "VrTestSupport.h"
#include "kvg/DrawableSession.h"
#include "kvg/OpenGLRenderer.h"
#include "kvg/RendererObjectRegistryBase.h"
#include "kvg/PropLighting.h"

namespace {

// Column-major identity handed to setFromPose as the head pose and rotation, so the head looks
// along -z.
const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr int kEyeWidth = 320;   // the simulated headset's 640 x 720 at resolutionFactor 0.5
// Half of the simulated headset's 720-pixel eye height at resolutionFactor 0.5.
constexpr int kEyeHeight = 360;

// The simulated headset with its compositor writing every submitted frame, a window standing
// in for the program's, and an OpenVR render window on that window's context showing a red
// cube 2 m in front of the head in its model renderer.
class StereoScene : public ::testing::Test {
 protected:
  // hudBorderSize 2 is the red border the HUD test probes at pixels 0 and 1, and the fog test
  // reads the two given fog components back with useFog off.
  ScopedBaseDir base{"resolutionFactor = 0.5\nhudBorderSize = 2\nceilFogColorRGB = [0.1, 0.2]\nuseFog = false\n"};
  // Set as the simulator's capture directory in startHeadset; captured() builds file names under
  // it.
  std::string captureDir = base.dir() + "/capture";
  std::unique_ptr<QtGlWindow> qt;
  vtkSmartPointer<OpenVRRenderWindow> window;
  vtkNew<vtkOpenGLRenderer> model;
  vtkNew<OpenVRCamera> camera;
  // Texture names the fixture owns: generated in build, wrapped by the window's eye framebuffers,
  // deleted in TearDown after the window is finalized.
  GLuint eyes[2] = {0, 0};

  // The environment variable is set before the script is loaded and VR_Init runs. The render lock
  // matches the one TearDown holds around VR_Shutdown.
  void startHeadset(const std::string& script) {
    setenv("QUONIX_VRSIM_CAPTURE_DIR", captureDir.c_str(), 1);
    vrsim::useScript(script, "render-window-test");
    Lock::AutoLock lock(GetRenderLock());
    vr::EVRInitError error = vr::VRInitError_None;
    ASSERT_NE(vr::VR_Init(&error, vr::VRApplication_Scene), nullptr);
  }

  // samples is the multisample count (0 or 4 in the parameterised tests). The Qt window is one
  // eye's size so its back buffer can be compared pixel for pixel with the left eye.
  void build(int samples) {
    qt.reset(new QtGlWindow(kEyeWidth, kEyeHeight));
    ASSERT_TRUE(qt->valid());
    glGenTextures(2, eyes);
    window = vtkSmartPointer<OpenVRRenderWindow>::New();
    window->SetMultiSamples(samples);
    // Lets the window make the Qt context current whenever it needs GL.
    window->SetMakeCurrentCallback([this] { qt->makeCurrent(); });
    // The eye textures are generated without storage here; CreateEyeFramebuffers gives them the
    // eye size, as the second-window test checks.
    ASSERT_TRUE(window->CreateEyeFramebuffers(eyes[0], eyes[1]));
    window->SetViewSize(kEyeWidth, kEyeHeight);

    vtkNew<vtkCubeSource> cube;
    // 2 m ahead of the head at eye height, 0.3 m on a side, so it lands near each eye's centre.
    cube->SetCenter(0, 1.6, -2);
    cube->SetXLength(0.3);
    cube->SetYLength(0.3);
    cube->SetZLength(0.3);
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputConnection(cube->GetOutputPort());
    vtkNew<vtkActor> actor;
    actor->SetMapper(mapper);
    // Tests expect exactly (255, 0, 0) on the cube, so it is drawn unlit.
    kvg::SetPropLighting(actor, kvg::PropLighting::Unlit);
    actor->GetProperty()->SetColor(1, 0, 0);
    model->AddActor(actor);
    // With the model on layer 1 the window's background layer sits below it on 0, as the layer
    // test shows for SetupRenderer.
    model->SetLayer(1);
    window->AddRenderer(model);

    // Takes the eye offsets and projections that project() later multiplies.
    updateEyeMatrices(camera);
    const double head[3] = {0, 1.6, 0};
    camera->setFromPose(kIdentity, head, kIdentity);
    // All three layer renderers share the head camera with the model renderer, so room and model
    // line up in both eyes.
    for (int layer = 0; layer < 3; ++layer) window->GetLayerRenderer(layer)->SetActiveCamera(camera);
    model->SetActiveCamera(camera);
    // No HUD renderers and false: the normal VR pass, with the model renderer drawn.
    window->SetupRenderer(model, {}, false);
  }

  // The window is null when build never ran, and then there are no textures or framebuffers to
  // free.
  void TearDown() override {
    if (window) {
      // Finalize releases GL objects, so the Qt context must be current; the textures go only
      // after the framebuffers that reference them.
      qt->makeCurrent();
      window->Finalize();
      window = nullptr;
      glDeleteTextures(2, eyes);
    }
    qt.reset();
    // Unset so a later test without this fixture does not write captures.
    unsetenv("QUONIX_VRSIM_CAPTURE_DIR");
    Lock::AutoLock lock(GetRenderLock());
    vr::VR_Shutdown();
  }

  // Frames count from 1 per headset start: frame 1's left eye is captureDir +
  // "/frame-000001-left.png".
  std::string captured(int frame, const char* eye) const {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d-%s.png", frame, eye);
    return captureDir + name;
  }

  // The mean column of the red pixels, and how many there are.
  static double redCentroid(vtkImageData* image, int* count) {
    int dims[3];
    image->GetDimensions(dims);
    // Assumes four bytes per pixel (RGBA8 from ReadPngRgba8) and walks rows with x fastest, so x
    // is each pixel's column.
    const auto* p = static_cast<const unsigned char*>(image->GetScalarPointer());
    double sum = 0;
    *count = 0;
    for (int y = 0; y < dims[1]; ++y)
      for (int x = 0; x < dims[0]; ++x, p += 4)
        if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
          sum += x;
          ++*count;
        }
    // -1 when no pixel is red; callers check count before trusting the column.
    return *count ? sum / *count : -1;
  }

  // Where a room point lands in eye e, in pixels (the projection the eye offsets give).
  std::array<double, 2> project(int e, double x, double y, double z) {
    vtkNew<vtkMatrix4x4> view, full;
    // Eye view = eye offset × head model-view, applied in that order to room points.
    vtkMatrix4x4::Multiply4x4(camera->scaledEyeOffset(e), camera->GetModelViewTransformMatrix(), view);
    // Clip coordinates then come from the eye's projection times that view.
    vtkMatrix4x4::Multiply4x4(camera->projection(e), view, full);
    const double point[4] = {x, y, z, 1};
    double clip[4];
    full->MultiplyPoint(point, clip);
    // Perspective divide to NDC, then to pixel centres: NDC -1 gives -0.5, 0 gives 159.5 and +1
    // gives 319.5 across 320 columns.
    return {(clip[0] / clip[3] + 1) / 2 * kEyeWidth - 0.5, (clip[1] / clip[3] + 1) / 2 * kEyeHeight - 0.5};
  }
  // Where the cube's centre lands in eye e.
  double expectedColumn(int e) { return project(e, 0, 1.6, -2)[0]; }
};

// The parameter is the multisample count, instantiated with 0 and 4 below.
class StereoSamples : public StereoScene, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(StereoSamples, BothEyesReachTheCompositorWithParallaxAndTheLeftEyeTheWindow) {
  // A 64 mm interpupillary distance gives the eyes measurable parallax.
  startHeadset("ipd 0.064\n");
  build(GetParam());
  const OpenVRRenderWindow::FramebufferRecord& left = window->GetFramebufferRecord(OpenVRRenderWindow::LeftEyeRecord);
  EXPECT_EQ(left.width, kEyeWidth);
  EXPECT_EQ(left.height, kEyeHeight);
  // The left record resolves into the texture handed in as the left eye.
  EXPECT_EQ(left.resolveTexture, eyes[0]);
  EXPECT_EQ(window->GetFramebufferRecord(OpenVRRenderWindow::RightEyeRecord).resolveTexture, eyes[1]);

  // The targets: multisampled colour and depth with samples, else plain 2D storage that the
  // passes draw in directly.
  for (int record : {OpenVRRenderWindow::LeftEyeRecord, OpenVRRenderWindow::RightEyeRecord}) {
    const OpenVRRenderWindow::FramebufferRecord& r = window->GetFramebufferRecord(record);
    // Binds the record's framebuffer only to query what is attached to it.
    glBindFramebuffer(GL_FRAMEBUFFER, r.renderFramebuffer);
    GLint colour = 0, depthSamples = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, r.depthRenderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &depthSamples);
    EXPECT_EQ(static_cast<GLuint>(colour), r.colorTexture);
    EXPECT_EQ(depthSamples, GetParam());
    if (GetParam() == 0) {
      // Without multisampling the passes draw straight into the eye texture, so no resolve is
      // needed.
      EXPECT_EQ(r.colorTexture, r.resolveTexture);
    } else {
      // With samples a separate multisample texture is drawn and later resolved into the eye
      // texture.
      EXPECT_NE(r.colorTexture, r.resolveTexture);
      glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, r.colorTexture);
      GLint colourSamples = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &colourSamples);
      EXPECT_EQ(colourSamples, GetParam());
      glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The direct glBind calls bypassed VTK's state cache; this resyncs it so the render does not
  // assume a stale binding.
  window->GetState()->ResetFramebufferBindings();

  // Render both eyes, submit them (the compositor writes capture frame 1), then copy the left eye
  // into the window.
  window->Render();
  window->SubmitEyes();
  window->MirrorLeftEye();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  vtkSmartPointer<vtkImageData> leftImage = ReadPngRgba8(captured(1, "left"));
  vtkSmartPointer<vtkImageData> rightImage = ReadPngRgba8(captured(1, "right"));
  ASSERT_TRUE(leftImage && rightImage);
  EXPECT_EQ(leftImage->GetDimensions()[0], kEyeWidth);
  EXPECT_EQ(leftImage->GetDimensions()[1], kEyeHeight);
  int leftCount = 0, rightCount = 0;
  const double leftColumn = redCentroid(leftImage, &leftCount);
  const double rightColumn = redCentroid(rightImage, &rightCount);
  // More than 200 red pixels shows the cube is really drawn, not a few stray pixels.
  EXPECT_GT(leftCount, 200);
  EXPECT_GT(rightCount, 200);
  // Element 1 of the camera's arrays is the left eye.
  EXPECT_NEAR(leftColumn, expectedColumn(1), 1.5);
  EXPECT_NEAR(rightColumn, expectedColumn(0), 1.5);
  // A near object sits further right in the left eye than in the right; more than 3 pixels rules
  // out a mono render.
  EXPECT_GT(leftColumn - rightColumn, 3.0);
  // Away from the cube the erased background pass left opaque white.
  const auto* corner = static_cast<const unsigned char*>(leftImage->GetScalarPointer(2, 2, 0));
  EXPECT_EQ(corner[0], 255);
  EXPECT_EQ(corner[1], 255);
  EXPECT_EQ(corner[2], 255);

  // The mirror: the window's own framebuffer holds the left eye.
  std::string mirror(static_cast<size_t>(kEyeWidth) * kEyeHeight * 4, '\0');
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  // Tight rows so the read-back matches the PNG's layout byte for byte.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kEyeWidth, kEyeHeight, GL_RGBA, GL_UNSIGNED_BYTE, &mirror[0]);
  const auto* eye = static_cast<const unsigned char*>(leftImage->GetScalarPointer());
  int differing = 0;
  for (size_t i = 0; i < mirror.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(static_cast<unsigned char>(mirror[i + c])) - int(eye[i + c])) > 1) {
        ++differing;
        break;
      }
  EXPECT_EQ(differing, 0);
}

// 0 runs the single-sample path, 4 the multisample-and-resolve path.
INSTANTIATE_TEST_SUITE_P(Samples, StereoSamples, ::testing::Values(0, 4));

// A green volume 1.2 m wide behind the red cube, drawn by VTK's GPU ray caster in the model
// renderer: the eyes show the volume around the cube and the cube in front of it, with or
// without multisampling, in stereo frames, after a one-eye render and in the HUD snapshot,
// and GL reports nothing.
TEST_P(StereoSamples, AVolumeBehindASurfaceIsHiddenWhereTheSurfaceStands) {
  startHeadset("ipd 0.064\n");
  build(GetParam());
  vtkNew<vtkImageData> block;
  // 8 × 8 × 4 points spanning 1.2 m in x (-0.6 to 0.6), 1.2 m in y (1.0 to 2.2) and 0.4 m in z
  // (-3.2 to -2.8), all behind the cube.
  block->SetDimensions(8, 8, 4);
  block->SetOrigin(-0.6, 1.0, -3.2);
  block->SetSpacing(1.2 / 7, 1.2 / 7, 0.4 / 3);
  vtkNew<vtkFloatArray> scalars;
  scalars->SetName("density");
  scalars->SetNumberOfTuples(block->GetNumberOfPoints());
  // Constant density with flat opacity 1 makes the volume opaque green wherever a ray crosses it.
  scalars->Fill(1.0);
  block->GetPointData()->SetScalars(scalars);
  vtkNew<vtkGPUVolumeRayCastMapper> mapper;
  mapper->SetInputData(block);
  // A fixed sample distance so rendering time cannot lower the quality between frames.
  mapper->SetAutoAdjustSampleDistances(0);
  mapper->SetSampleDistance(0.02f);
  vtkNew<vtkColorTransferFunction> colour;
  colour->AddRGBPoint(0.0, 0, 1, 0);
  colour->AddRGBPoint(1.0, 0, 1, 0);
  vtkNew<vtkPiecewiseFunction> opacity;
  opacity->AddPoint(0.0, 1.0);
  opacity->AddPoint(1.0, 1.0);
  vtkNew<vtkVolume> volume;
  volume->SetMapper(mapper);
  volume->GetProperty()->SetColor(colour);
  volume->GetProperty()->SetScalarOpacity(opacity);
  volume->GetProperty()->ShadeOff();
  model->AddVolume(volume);
  // Clears errors left over from setup so later checks see only what rendering raises.
  while (glGetError() != GL_NO_ERROR) {
  }

  // Rounds a projected point to its nearest pixel and returns its RGB.
  auto pixel = [](vtkImageData* image, const std::array<double, 2>& at) {
    const auto* p = static_cast<const unsigned char*>(
        image->GetScalarPointer(static_cast<int>(std::lround(at[0])), static_cast<int>(std::lround(at[1])), 0));
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> red{255, 0, 0}, green{0, 255, 0};
  // Stereo, then one eye as the scene view's volume pre-render does, then stereo again.
  for (int frame = 1; frame <= 2; ++frame) {
    window->Render();
    window->SubmitEyes();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frame;
    for (int e : {0, 1}) {
      // Element 1 of the camera's arrays is the left eye, so e == 1 reads the left capture.
      vtkSmartPointer<vtkImageData> image = ReadPngRgba8(captured(frame, e == 1 ? "left" : "right"));
      ASSERT_TRUE(image);
      // The centre of the cube's front face (-2 + 0.15), which must hide the volume behind it.
      EXPECT_EQ(pixel(image, project(e, 0, 1.6, -1.85)), red) << "eye " << e << ", frame " << frame;
      // 0.35 m to the side, beyond the cube's 0.15 m half-width, yet inside the volume.
      EXPECT_EQ(pixel(image, project(e, 0.35, 1.6, -3.0)), green) << "eye " << e << ", frame " << frame;
      // 0.3 m below eye height, under the cube's bottom at 1.45 m, still inside the volume.
      EXPECT_EQ(pixel(image, project(e, 0, 1.3, -3.0)), green) << "eye " << e << ", frame " << frame;
    }
    if (frame == 1) {
      // One mono render in between; frame 2 then checks that stereo still renders both eyes
      // correctly.
      window->StereoRenderOff();
      window->Render();
      window->StereoRenderOn();
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "one eye";
    }
  }

  // The HUD snapshot draws the same cube and volume, seen from the head, into its own target.
  vtkNew<vtkOpenGLRenderer> hudScene;
  // The cube is the only actor the model renderer holds.
  hudScene->AddActor(model->GetActors()->GetLastActor());
  hudScene->AddVolume(volume);
  // The same head position and view direction as the VR camera.
  hudScene->GetActiveCamera()->SetPosition(0, 1.6, 0);
  hudScene->GetActiveCamera()->SetFocalPoint(0, 1.6, -1);
  hudScene->GetActiveCamera()->SetClippingRange(0.1, 10);
  window->AddRenderer(hudScene);
  // true switches to HUD drawing with hudScene as the only drawn renderer.
  window->SetupRenderer(model, {hudScene.GetPointer()}, true);
  window->RenderHudSnapshot(nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "HUD";
  vtkImageData* hud = window->GetHudImage();
  int dims[3];
  hud->GetDimensions(dims);
  auto hudPixel = [&](int x, int y) {
    const auto* q = static_cast<const unsigned char*>(hud->GetScalarPointer(x, y, 0));
    return std::array<int, 3>{q[0], q[1], q[2]};
  };
  // The camera looks along -z from the cube's height: the cube stands in the middle, the volume
  // reaches out around it.
  EXPECT_EQ(hudPixel(dims[0] / 2, dims[1] / 2), red);
  // A sixth of the height below the centre, under the cube but still on the volume.
  EXPECT_EQ(hudPixel(dims[0] / 2, dims[1] / 2 - dims[1] / 6), green);
  EXPECT_EQ(hudPixel(dims[0] / 2 + dims[0] / 8, dims[1] / 2), green);
  // Removed so Finalize in TearDown does not meet a renderer freed at scope end.
  window->RemoveRenderer(hudScene);
}

// The second buffer's window resolves into the eye textures the first one defined: it keeps
// their storage and what they hold, while a texture of another size is given the eyes' size.
TEST_P(StereoSamples, ASecondWindowOnTheEyeTexturesKeepsWhatTheyHold) {
  startHeadset("");
  build(GetParam());
  // A recognisable byte value that a re-allocation or clear would overwrite.
  const std::vector<unsigned char> marked(static_cast<size_t>(kEyeWidth) * kEyeHeight * 4, 77);
  glBindTexture(GL_TEXTURE_2D, eyes[0]);
  // Writes into the storage the first window's CreateEyeFramebuffers gave the left eye.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kEyeWidth, kEyeHeight, GL_RGBA, GL_UNSIGNED_BYTE, marked.data());
  glBindTexture(GL_TEXTURE_2D, eyes[1]);
  // Gives the right eye texture a wrong 8 × 8 size, so the second window has to resize it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);

  vtkSmartPointer<OpenVRRenderWindow> second = vtkSmartPointer<OpenVRRenderWindow>::New();
  second->SetMultiSamples(GetParam());
  second->SetMakeCurrentCallback([this] { qt->makeCurrent(); });
  ASSERT_TRUE(second->CreateEyeFramebuffers(eyes[0], eyes[1]));
  EXPECT_EQ(second->GetFramebufferRecord(OpenVRRenderWindow::LeftEyeRecord).resolveTexture, eyes[0]);

  std::vector<unsigned char> held(marked.size(), 0);
  glBindTexture(GL_TEXTURE_2D, eyes[0]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, held.data());
  // The second window reused the left texture's storage and contents unchanged.
  EXPECT_TRUE(held == marked);
  GLint width = 0, height = 0;
  glBindTexture(GL_TEXTURE_2D, eyes[1]);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(width, kEyeWidth);
  EXPECT_EQ(height, kEyeHeight);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The second window is finalized here; the first is left for TearDown.
  second->Finalize();
}

TEST_F(StereoScene, HudSnapshotDrawsTheGivenRenderersWithARedBorder) {
  startHeadset("");
  build(4);
  vtkNew<vtkOpenGLRenderer> background;
  background->SetBackground(0, 0, 1);
  background->SetBackgroundAlpha(1.0);
  window->AddRenderer(background);
  // HUD mode: only the given renderers draw, and the model and layer renderers are switched off.
  window->SetupRenderer(model, {background.GetPointer()}, true);
  EXPECT_FALSE(model->GetDraw());
  EXPECT_FALSE(window->GetLayerRenderer(0)->GetDraw());
  EXPECT_TRUE(background->GetDraw());
  window->RenderHudSnapshot(nullptr);

  vtkImageData* hud = window->GetHudImage();
  // The HUD image size is 1024 × 768 whatever the eye size.
  EXPECT_EQ(hud->GetDimensions()[0], 1024);
  EXPECT_EQ(hud->GetDimensions()[1], 768);
  EXPECT_EQ(hud->GetNumberOfScalarComponents(), 4);
  auto at = [&](int x, int y) {
    const auto* p = static_cast<const unsigned char*>(hud->GetScalarPointer(x, y, 0));
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<int, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  // With hudBorderSize 2, rows and columns 0–1 and the last two on each side are border red.
  for (auto xy : {std::array<int, 2>{0, 0}, {1, 1}, {1023, 767}, {1022, 400}, {500, 1}, {500, 766}}) {
    EXPECT_EQ(at(xy[0], xy[1]), red) << xy[0] << "," << xy[1];
  }
  // One pixel inside the border on each side, and the centre, show the blue background renderer.
  for (auto xy : {std::array<int, 2>{2, 2}, {1021, 765}, {512, 384}, {2, 400}}) {
    EXPECT_EQ(at(xy[0], xy[1]), blue) << xy[0] << "," << xy[1];
  }
  // Back to the VR pass: eye size and stereo again, the HUD renderer no longer drawn.
  EXPECT_EQ(window->GetSize()[0], kEyeWidth);
  EXPECT_TRUE(window->GetStereoRender());
  // Back in VR mode the HUD renderers stop drawing.
  window->SetupRenderer(model, {background.GetPointer()}, false);
  EXPECT_FALSE(background->GetDraw());
  window->Render();
  window->SubmitEyes();
  vtkSmartPointer<vtkImageData> leftImage = ReadPngRgba8(captured(1, "left"));
  ASSERT_TRUE(leftImage);
  const auto* corner = static_cast<const unsigned char*>(leftImage->GetScalarPointer(2, 2, 0));
  // A corner with full blue and full red is the white room background; the HUD's blue would have
  // red 0.
  EXPECT_EQ(corner[2], 255);
  EXPECT_EQ(corner[0], 255);
}

TEST_F(StereoScene, HudSnapshotDrawsVolumesAloneAtFullQualityAndPutsTheSessionBack) {
  startHeadset("");
  build(0);
  // A fresh session whose volume manager singleton is the one the snapshot is given.
  kvg::DrawableSession session(kvg::RendererObjectRegistryBase::getNextHandle(0), -1);
  kvg::VolumeRenderingManager& volumes = kvg::VolumeRenderingManager::getSingleton(session);
  const double origin[3] = {0.1, 0.2, 0.3}, up[3] = {0, 0, 1}, right[3] = {1, 0, 0};
  const std::vector<kvg::SimplePlaneSection> sections{kvg::SimplePlaneSection(origin, up, right)};
  const kvg::SimplePlaneSection interactive(origin, right, up);
  const kvg::IsoValueList isoValues{{"pressure", 0.5}, {"speed", 2.0}};
  const kvg::IsoValue interactiveIso{"pressure", 0.75};
  // Non-default settings whose restoration is checked after the snapshot.
  volumes.setEnableVolRend(false);
  volumes.setVolRendQuality(0.3);
  volumes.setPersistentPlaneSections(sections);
  volumes.setInteractivePlaneSection(interactive);
  volumes.setPersistentIsoValues(isoValues);
  volumes.setInteractiveIsoValue(interactiveIso);

  // What the volume rendering looks like while the snapshot renders.
  struct Seen {
    bool enabled = false;
    double quality = 0;
    // 99 means the callback never ran, so the zero checks below fail.
    size_t sections = 99, isoValues = 99;
    bool interactiveSectionNone = false;
    kvg::IsoValue interactiveIso;
  } seen;
  vtkNew<vtkCallbackCommand> onRender;
  // Runs at the window's StartEvent and copies what the volume manager holds at that moment.
  onRender->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
    auto* pair = static_cast<std::pair<kvg::VolumeRenderingManager*, Seen*>*>(data);
    kvg::VolumeRenderingManager& v = *pair->first;
    *pair->second = Seen{v.getEnableVolRend(), v.getVolRendQuality(), v.getPersistentPlaneSections().size(),
                         v.getPersistentIsoValues().size(), v.getInteractivePlaneSection().isNone(),
                         v.getInteractiveIsoValue()};
  });
  // Lives on the stack until the observer is removed after the snapshot.
  std::pair<kvg::VolumeRenderingManager*, Seen*> data{&volumes, &seen};
  onRender->SetClientData(&data);
  window->AddObserver(vtkCommand::StartEvent, onRender);
  window->SetupRenderer(model, {}, true);
  window->RenderHudSnapshot(&session);
  window->RemoveObserver(onRender);

  // During the snapshot volumes are enabled at quality 1 with every plane section and iso value
  // cleared.
  EXPECT_TRUE(seen.enabled);
  EXPECT_DOUBLE_EQ(seen.quality, 1.0);
  EXPECT_EQ(seen.sections, 0u);
  EXPECT_EQ(seen.isoValues, 0u);
  EXPECT_TRUE(seen.interactiveSectionNone);
  EXPECT_EQ(seen.interactiveIso.first, "");
  EXPECT_EQ(seen.interactiveIso.second, kvg::NoValue);

  // After the snapshot each setting is back as it was set above.
  EXPECT_FALSE(volumes.getEnableVolRend());
  EXPECT_DOUBLE_EQ(volumes.getVolRendQuality(), 0.3);
  EXPECT_EQ(volumes.getPersistentPlaneSections(), sections);
  EXPECT_EQ(volumes.getInteractivePlaneSection(), interactive);
  EXPECT_EQ(volumes.getPersistentIsoValues(), isoValues);
  EXPECT_EQ(volumes.getInteractiveIsoValue(), interactiveIso);
}

TEST_F(StereoScene, ARightEyeSubmitErrorPrintsItsNumber) {
  // The simulator fails the right eye's submit once with error 101.
  startHeadset("fail submit 101 right times 1\n");
  build(0);
  window->Render();
  testing::internal::CaptureStdout();
  window->SubmitEyes();
  // Exactly the error number, with no newline.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "101");
  testing::internal::CaptureStdout();
  window->SubmitEyes();
  // The script's single failure is used up, so the next submit prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(StereoScene, LayersSitAroundTheModelRendererAndTheBackgroundCarriesTheFog) {
  startHeadset("");
  build(0);
  kvg::OpenGLRenderer* background = window->GetLayerRenderer("vrBackGround");
  kvg::OpenGLRenderer* widgets = window->GetLayerRenderer("vrWidgets");
  kvg::OpenGLRenderer* models = window->GetLayerRenderer("vrModels");
  ASSERT_TRUE(background && widgets && models);
  EXPECT_EQ(window->GetLayerRenderer("other"), nullptr);
  // Only the background layer clears the eye; the others draw over it.
  EXPECT_TRUE(background->GetErase());
  EXPECT_FALSE(widgets->GetErase());
  EXPECT_FALSE(model->GetErase());

  // Background goes one layer below the model renderer, the models and widgets layers above it.
  model->SetLayer(3);
  window->SetupRenderer(model, {}, false);
  EXPECT_EQ(background->GetLayer(), 2);
  EXPECT_EQ(models->GetLayer(), 4);
  EXPECT_EQ(widgets->GetLayer(), 5);
  EXPECT_GE(window->GetNumberOfLayers(), 6);
  // The models layer shares the model renderer's lights.
  EXPECT_EQ(models->GetLights(), model->GetLights());
  EXPECT_TRUE(model->GetDraw());
  // The window removes the model renderer's cullers.
  EXPECT_EQ(model->GetCullers()->GetNumberOfItems(), 0);

  // A model renderer on the lowest layer moves up, so the room still draws below it.
  model->SetLayer(0);
  window->SetupRenderer(model, {}, false);
  EXPECT_EQ(model->GetLayer(), 1);
  EXPECT_EQ(background->GetLayer(), 0);
  EXPECT_EQ(models->GetLayer(), 2);
  EXPECT_EQ(widgets->GetLayer(), 3);

  // Without a model renderer the layers take 0, 1, 2, with widgets below models.
  window->SetupRenderer(nullptr, {}, false);
  EXPECT_EQ(background->GetLayer(), 0);
  EXPECT_EQ(widgets->GetLayer(), 1);
  EXPECT_EQ(models->GetLayer(), 2);

  double fog[3];
  // The first two components come from ceilFogColorRGB in the configuration.
  background->getFogColor(fog);
  EXPECT_DOUBLE_EQ(fog[0], 0.1);
  EXPECT_DOUBLE_EQ(fog[1], 0.2);
  EXPECT_DOUBLE_EQ(fog[2], 0.625);
  EXPECT_FALSE(background->getUseFog());
}

TEST(OpenVRRenderWindowNoHeadset, MissingInterfacesAreSkipped) {
  uint32_t width = 7, height = 9;
  // No runtime: the width and height are left as they were.
  GetRecommendedRenderTargetSize(width, height);
  EXPECT_EQ(width, 7u);
  EXPECT_EQ(height, 9u);
  QtGlWindow qt(64, 64);
  ASSERT_TRUE(qt.valid());
  vtkNew<OpenVRRenderWindow> window;
  window->SetMakeCurrentCallback([&] { qt.makeCurrent(); });
  // Eye framebuffers cannot be made without a headset.
  EXPECT_FALSE(window->CreateEyeFramebuffers(1, 2));
  testing::internal::CaptureStdout();
  // Submitting without a compositor prints nothing.
  window->SubmitEyes();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  window->RenderHudSnapshot(nullptr);
  // The HUD snapshot yields an empty image.
  EXPECT_EQ(window->GetHudImage()->GetNumberOfPoints(), 0);
  // The window is a vtkGenericOpenGLRenderWindow, so it draws into a context the program supplies.
  EXPECT_TRUE(window->IsA("vtkGenericOpenGLRenderWindow"));
}

// The two buffers render on two threads, and VTK's timer log takes every render's entry in one
// unlocked process-wide buffer: it is off before any test (or the program's main) runs.
TEST(OpenVRRenderWindowTimerLog, IsOffFromStartUp) { EXPECT_EQ(vtkTimerLog::GetLogging(), 0); }
