/*
 * A VTK generic OpenGL render window that draws into framebuffers of its own for the two headset
 * eyes, a HUD snapshot and a small spare target, using a context it does not own; MakeCurrent
 * defers to the scene view's callback. CreateEyeFramebuffers sizes the targets from the headset
 * and the configuration and keeps them in _records. The Active left and right entries say which
 * targets the stereo hooks bind and resolve. SubmitEyes hands the resolve textures to the OpenVR
 * compositor, and MirrorLeftEye scales the left one into the view. RenderHudSnapshot and
 * RenderOffEyes swap the active entries and the size, render, then restore them.
 */
#include "OpenVRRenderWindow.h"

#include <vtk_glew.h>

#include <openvr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <sstream>

#include <vtkAssembly.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkCullerCollection.h>
#include <vtkImageData.h>
#include <vtkLightCollection.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLGPUVolumeRayCastMapper.h>
#include <vtkOpenGLState.h>
#include <vtkProp3DCollection.h>
#include <vtkPropAssembly.h>
#include <vtkPropCollection.h>
#include <vtkRendererCollection.h>
#include <vtkTextureObject.h>
#include <vtkTimerLog.h>
#include <vtkVolume.h>

#include "Configuration.h"
#include "HudVolumeRendering.h"
#include "Logger.h"
#include "RenderLock.h"
#include "TextureParameters.h"
#include "VRProfilerEvents.h"
#include "kvg/OpenGLRenderer.h"

vtkStandardNewMacro(OpenVRRenderWindow);

namespace {

// Layer i is named kLayerNames[i]; GetLayerRenderer(name) searches these names.
const char* const kLayerNames[3] = {"vrBackGround", "vrWidgets", "vrModels"};

// VTK's timer log is one process-wide buffer that every vtkRenderer::Render writes without a
// lock, and the two buffers render on two threads (render thread, back-buffer updater): it is
// switched off before main() runs, while the process has one thread. Nothing reads it.
[[maybe_unused]] const bool g_timerLogOff = [] {
  vtkTimerLog::LoggingOff();
  return true;
}();

// Largest render-target side accepted from the configuration.
constexpr int kMaxTargetSide = 16384;

// The fallback stands in whenever the driver reports zero or less.
int maxGl(GLenum what, int fallback) {
  GLint value = 0;
  glGetIntegerv(what, &value);
  return value > 0 ? value : fallback;
}

// Both buffers' windows fit their targets the same way: a setting that asks too much is said once.
void errorOnce(std::atomic<bool>& said, const std::string& text) {
  // exchange returns the previous value, so only the first caller logs; the flags are global, so
  // both windows share them.
  if (!said.exchange(true)) Logger::getSingleton().error(text);
}
std::atomic<bool> g_hudSizeSaid{false};
std::atomic<bool> g_eyeSizeSaid{false};

// The HUD target's size from "hudResolution" and "hudAspectRatio", within what GL allows.
void hudSize(int& width, int& height) {
  // Example: hudResolution 1024 and aspect 4/3 give 1024 x 768. A resolution of 20000 clamps to
  // 16384 and is logged. An aspect of 1/16384 makes h huge, and it clamps to 16384.
  const int maxSide = maxGl(GL_MAX_TEXTURE_SIZE, kMaxTargetSide);
  const int askedWidth = GetConfigInt("hudResolution", 1024);
  width = GetConfigIntClamped("hudResolution", 1024, 1, kMaxTargetSide);
  const double aspect = GetConfigRealClamped("hudAspectRatio", 4.0 / 3.0, 1.0 / kMaxTargetSide, kMaxTargetSide);
  const double h = width / aspect;
  height = h < 1.0 ? 1 : h > kMaxTargetSide ? kMaxTargetSide : static_cast<int>(h);
  const bool outOfRange = width != askedWidth;
  // A size that FitTargetSize reduces, or a width that the clamp changed, is logged once.
  if (FitTargetSize(width, height, maxSide) || outOfRange) {
    // What the config holds, not what the range above made of it.
    std::ostringstream text;
    text << "OpenVRRenderWindow: \"hudResolution\" asks for a " << askedWidth << " pixel wide HUD (aspect ratio "
         << GetConfigReal("hudAspectRatio", 4.0 / 3.0) << "); made " << width << " x " << height;
    errorOnce(g_hudSizeSaid, text.str());
  }
}

// Plain RGBA8 storage of one level, filtered linearly (the mirror scales it). Storage of that
// size and format is kept, and what it holds: both buffers' windows resolve into the same eye
// textures, and defining them again would only have the driver clear new memory.
void defineResolveTexture(GLuint texture, int width, int height) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  GLint definedWidth = 0, definedHeight = 0, definedFormat = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &definedWidth);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &definedHeight);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &definedFormat);
  // Storage is redefined only on a mismatch, so building a target again at the same size keeps the
  // texture's contents.
  if (definedWidth != width || definedHeight != height || definedFormat != GL_RGBA8)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

// With no VR system, width and height are left as the caller passed them. Example: 2016 x 2240
// with a factor of 1.5 gives 3024 x 3360; a factor of 10 gives 20160 for the width, clamped to
// 16384.
void GetRecommendedRenderTargetSize(uint32_t& width, uint32_t& height) {
  // Every OpenVR call in this file runs under this same render lock.
  Lock::AutoLock lock(GetRenderLock());
  vr::IVRSystem* system = vr::VRSystem();
  if (!system) return;
  system->GetRecommendedRenderTargetSize(&width, &height);
  // The factor scales a size: kept within what a texture can be.
  const double wf = GetConfigRealClamped("resolutionFactor", 1.0, 0.01, 16.0);
  const double w = std::trunc(width * wf);
  const double hf = GetConfigRealClamped("resolutionFactor", 1.0, 0.01, 16.0);
  const double h = std::trunc(height * hf);
  width = static_cast<uint32_t>(w < 1 ? 1 : w > kMaxTargetSide ? kMaxTargetSide : w);
  height = static_cast<uint32_t>(h < 1 ? 1 : h > kMaxTargetSide ? kMaxTargetSide : h);
}

// Crystal-eyes stereo makes one VTK Render draw the left eye, call StereoMidpoint, draw the right
// eye, and call StereoRenderComplete; StereoUpdate runs before the left eye.
OpenVRRenderWindow::OpenVRRenderWindow() : _hudImage(vtkSmartPointer<vtkImageData>::New()) {
  // The scene view owns the context and makes it current before every use of this window.
  SetOwnContext(0);
  SetIsCurrent(true);
  SetReadyForRendering(true);
  SetMapped(1);
  SetSwapBuffers(1);
  SetFrameBlitModeToNoBlit();
  SetStereoCapableWindow(1);
  SetStereoTypeToCrystalEyes();
  SetStereoRender(1);
  for (int i = 0; i < 3; ++i) {
    _layers[i] = vtkSmartPointer<kvg::OpenGLRenderer>::New();
    _layers[i]->setName(kLayerNames[i]);
    AddRenderer(_layers[i]);
  }
  // Only the background layer clears; the widget and model layers draw over what lies below them.
  _layers[BackgroundLayer]->SetErase(true);
  _layers[WidgetLayer]->SetErase(false);
  _layers[ModelLayer]->SetErase(false);
}

// Weak pointers to destroyed mappers are null and skipped; live ones lose the observer and the
// shared depth texture.
OpenVRRenderWindow::~OpenVRRenderWindow() {
  for (auto& mapper : _volumeMappers) {
    if (!mapper) continue;
    mapper->RemoveObserver(_volumeMapperCommand);
    if (_volumeDepth) mapper->SetSharedDepthTexture(nullptr);
  }
}

void OpenVRRenderWindow::ReleaseGraphicsResources(vtkWindow* window) {
  vtkGenericOpenGLRenderWindow::ReleaseGraphicsResources(window);
  if (_volumeDepth) _volumeDepth->ReleaseGraphicsResources(window);
  // The name is reset to 0 so that the next copyVolumeDepth generates a new framebuffer.
  if (_volumeDepthFramebuffer != 0) {
    GLuint name = _volumeDepthFramebuffer;
    glDeleteFramebuffers(1, &name);
    _volumeDepthFramebuffer = 0;
  }
}

// Each frame the props of every drawn renderer are scanned, so a volume added since the last frame
// is hooked before its mapper starts.
void OpenVRRenderWindow::Render() {
  vtkRendererCollection* renderers = GetRenderers();
  vtkCollectionSimpleIterator it;
  renderers->InitTraversal(it);
  while (vtkRenderer* renderer = renderers->GetNextRenderer(it)) {
    if (!renderer->GetDraw()) continue;
    vtkPropCollection* props = renderer->GetViewProps();
    vtkCollectionSimpleIterator pit;
    props->InitTraversal(pit);
    while (vtkProp* prop = props->GetNextProp(pit)) watchVolumeMappers(prop);
  }
  vtkGenericOpenGLRenderWindow::Render();
}

void OpenVRRenderWindow::watchVolumeMappers(vtkProp* prop) {
  // Visibility is no test: the scene's managers may show a volume only once rendering starts.
  if (auto* volume = vtkVolume::SafeDownCast(prop)) {
    auto* mapper = vtkOpenGLGPUVolumeRayCastMapper::SafeDownCast(volume->GetMapper());
    // A mapper already observed returns here, so the per-frame scan adds each observer once.
    if (!mapper || mapper->HasObserver(vtkCommand::VolumeMapperRenderStartEvent, _volumeMapperCommand)) return;
    // The shared texture and the callback are set up when the first GPU volume mapper is found.
    if (!_volumeDepth) {
      _volumeDepth = vtkSmartPointer<vtkTextureObject>::New();
      _volumeMapperCommand->SetClientData(this);
      _volumeMapperCommand->SetCallback(&OpenVRRenderWindow::onVolumeMapperEvent);
    }
    mapper->SetSharedDepthTexture(_volumeDepth);
    mapper->AddObserver(vtkCommand::VolumeMapperRenderStartEvent, _volumeMapperCommand);
    mapper->AddObserver(vtkCommand::VolumeMapperRenderEndEvent, _volumeMapperCommand);
    // Dead entries are dropped before the new one is appended, so the list does not grow with
    // destroyed mappers.
    _volumeMappers.erase(std::remove_if(_volumeMappers.begin(), _volumeMappers.end(),
                                        [](const vtkWeakPointer<vtkOpenGLGPUVolumeRayCastMapper>& m) { return !m; }),
                         _volumeMappers.end());
    _volumeMappers.emplace_back(mapper);
  } else if (auto* assembly = vtkPropAssembly::SafeDownCast(prop)) {
    vtkPropCollection* parts = assembly->GetParts();
    vtkCollectionSimpleIterator it;
    parts->InitTraversal(it);
    while (vtkProp* part = parts->GetNextProp(it)) watchVolumeMappers(part);
  } else if (auto* assembly3d = vtkAssembly::SafeDownCast(prop)) {
    vtkProp3DCollection* parts = assembly3d->GetParts();
    vtkCollectionSimpleIterator it;
    parts->InitTraversal(it);
    while (vtkProp3D* part = parts->GetNextProp3D(it)) watchVolumeMappers(part);
  }
}

// Whichever thread renders this window, context current.
void OpenVRRenderWindow::onVolumeMapperEvent(vtkObject*, unsigned long event, void* self, void*) {
  auto* window = static_cast<OpenVRRenderWindow*>(self);
  if (event == vtkCommand::VolumeMapperRenderStartEvent) {
    window->copyVolumeDepth();
  } else if (window->_volumeDepth->GetHandle() != 0) {
    window->_volumeDepth->Deactivate();
  }
}

void OpenVRRenderWindow::copyVolumeDepth() {
  // The mapper reads the depth of the renderer's viewport in the bound target, whose depth
  // buffer (multisampled or not) is GL_DEPTH_COMPONENT24 like the texture.
  vtkOpenGLState* state = GetState();
  GLint viewport[4] = {0, 0, 0, 0};
  state->vtkglGetIntegerv(GL_VIEWPORT, viewport);
  const int w = viewport[2], h = viewport[3];
  // With an empty viewport nothing is copied and the texture is not activated for the mapper.
  if (w <= 0 || h <= 0) return;
  unsigned int target = 0, drawBuffer = 0;
  state->GetCurrentDrawFramebufferState(target, drawBuffer);
  // Reallocated on first use and whenever the viewport size changes, e.g. on each switch between
  // an eye target and the HUD target.
  if (_volumeDepth->GetHandle() == 0 || static_cast<int>(_volumeDepth->GetWidth()) != w ||
      static_cast<int>(_volumeDepth->GetHeight()) != h) {
    _volumeDepth->SetContext(this);
    _volumeDepth->SetWrapS(vtkTextureObject::ClampToEdge);
    _volumeDepth->SetWrapT(vtkTextureObject::ClampToEdge);
    _volumeDepth->SetMinificationFilter(vtkTextureObject::Nearest);
    _volumeDepth->SetMagnificationFilter(vtkTextureObject::Nearest);
    _volumeDepth->AllocateDepth(w, h, vtkTextureObject::Fixed24);
    if (_volumeDepthFramebuffer == 0) {
      GLuint name = 0;
      glGenFramebuffers(1, &name);
      _volumeDepthFramebuffer = name;
    }
    // With only a depth attachment and no draw buffer the framebuffer can be complete; push and
    // pop restore the caller's draw binding.
    state->PushDrawFramebufferBinding();
    state->vtkglBindFramebuffer(GL_DRAW_FRAMEBUFFER, _volumeDepthFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, _volumeDepth->GetHandle(), 0);
    glDrawBuffer(GL_NONE);
    state->PopDrawFramebufferBinding();
  }
  // The viewport's region of the captured target is copied to the texture's origin, then the
  // bindings are restored.
  state->PushFramebufferBindings();
  state->vtkglBindFramebuffer(GL_READ_FRAMEBUFFER, target);
  state->vtkglBindFramebuffer(GL_DRAW_FRAMEBUFFER, _volumeDepthFramebuffer);
  {
    // An enabled scissor would clip the blit; the scoped object restores the previous scissor
    // state afterwards.
    vtkOpenGLState::ScopedglEnableDisable scissor(state, GL_SCISSOR_TEST);
    state->vtkglDisable(GL_SCISSOR_TEST);
    state->vtkglBlitFramebuffer(viewport[0], viewport[1], viewport[0] + w, viewport[1] + h, 0, 0, w, h,
                                GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  }
  state->PopFramebufferBindings();
  // Kept active for the mapper until the matching end event.
  _volumeDepth->Activate();
}

kvg::OpenGLRenderer* OpenVRRenderWindow::GetLayerRenderer(int layer) {
  // Indices outside 0 to 2 give null.
  return layer >= 0 && layer < 3 ? _layers[layer].GetPointer() : nullptr;
}

kvg::OpenGLRenderer* OpenVRRenderWindow::GetLayerRenderer(const std::string& name) {
  for (auto& layer : _layers)
    if (layer->getName() == name) return layer;
  return nullptr;
}

void OpenVRRenderWindow::MakeCurrent() {
  // Without a callback this does nothing.
  if (_makeCurrent) _makeCurrent();
}

void OpenVRRenderWindow::SetViewSize(int width, int height) {
  // Only records the mirror size used by MirrorLeftEye; the render targets keep their sizes.
  _viewWidth = width;
  _viewHeight = height;
}

int OpenVRRenderWindow::samples() {
  // VTK allows more samples than llvmpipe and other drivers take.
  const int wanted = GetMultiSamples();
  const int maxSamples = maxGl(GL_MAX_SAMPLES, 0);
  // Example: 8 wanted with a maximum of 4 gives 4; a negative request gives 0; a failed query
  // gives a maximum of 0, i.e. single sampling.
  return wanted < 0 ? 0 : wanted > maxSamples ? maxSamples : wanted;
}

// Builds a render framebuffer (a depth renderbuffer plus a multisampled colour texture, or the
// resolve texture itself) and a resolve framebuffer over the resolve texture. Complete describes
// only the render framebuffer, and GL_FRAMEBUFFER is left bound to 0.
OpenVRRenderWindow::FramebufferRecord OpenVRRenderWindow::createFramebuffer(int width, int height, int samples,
                                                                            unsigned int resolveTexture) {
  FramebufferRecord record;
  record.width = width;
  record.height = height;
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  record.renderFramebuffer = name;
  glBindFramebuffer(GL_FRAMEBUFFER, name);

  glGenRenderbuffers(1, &name);
  record.depthRenderbuffer = name;
  glBindRenderbuffer(GL_RENDERBUFFER, name);
  if (samples > 0) {
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
  } else {
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, name);

  if (samples > 0) {
    glGenTextures(1, &name);
    record.colorTexture = name;
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, name);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, width, height, GL_TRUE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, name, 0);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
  } else {
    // Without multisampling the passes draw straight into the resolve texture: a resolve
    // would only copy every pixel once more per eye.
    record.colorTexture = resolveTexture;
    defineResolveTexture(resolveTexture, width, height);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveTexture, 0);
  }
  // Checked while the render framebuffer is still bound, before the resolve framebuffer replaces
  // it.
  record.complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

  glGenFramebuffers(1, &name);
  record.resolveFramebuffer = name;
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  record.resolveTexture = resolveTexture;
  if (samples > 0) defineResolveTexture(resolveTexture, width, height);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveTexture, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // A driver out of memory may still call the attachments complete.
  while (GLenum error = glGetError()) {
    if (error == GL_OUT_OF_MEMORY) record.complete = false;
  }
  return record;
}

// Example: 4032 x 4480 refused becomes 2016 x 2240, then 1008 x 1120, and so on; halving stops
// once both sides are 64 or less. A record still incomplete at that point is returned as it is,
// with a logged error.
OpenVRRenderWindow::FramebufferRecord OpenVRRenderWindow::createTarget(int width, int height, int samples,
                                                                        unsigned int resolveTexture) {
  FramebufferRecord record = createFramebuffer(width, height, samples, resolveTexture);
  // Halve until the driver can make it, so a size it refuses costs one line, not every frame.
  while (!record.complete && (record.width > 64 || record.height > 64)) {
    const int w = std::max(1, record.width / 2), h = std::max(1, record.height / 2);
    deleteFramebuffer(record);
    record = createFramebuffer(w, h, samples, resolveTexture);
  }
  if (record.width != width || record.height != height || !record.complete) {
    Logger::getSingleton().error("OpenVRRenderWindow: render target " + std::to_string(width) + " x " +
                                 std::to_string(height) + " is incomplete; " +
                                 (record.complete ? "made " + std::to_string(record.width) + " x " +
                                                        std::to_string(record.height) + " instead"
                                                  : std::string("no smaller one could be made either")));
  }
  return record;
}

void OpenVRRenderWindow::deleteFramebuffer(const FramebufferRecord& record) {
  // The resolve texture belongs to the caller and is defined again by the next try.
  GLuint names[2] = {record.renderFramebuffer, record.resolveFramebuffer};
  glDeleteFramebuffers(2, names);
  GLuint depth = record.depthRenderbuffer;
  glDeleteRenderbuffers(1, &depth);
  // A single-sampled target's colour is the resolve texture and is not deleted.
  if (record.colorTexture != record.resolveTexture) {
    GLuint color = record.colorTexture;
    glDeleteTextures(1, &color);
  }
}

// Returns false only when the headset gives no size; otherwise true, even when a target ended up
// incomplete.
bool OpenVRRenderWindow::CreateEyeFramebuffers(unsigned int leftTexture, unsigned int rightTexture) {
  uint32_t width = 0, height = 0;
  GetRecommendedRenderTargetSize(width, height);
  if (width == 0 || height == 0) {
    Logger::getSingleton().error("OpenVRRenderWindow: the headset reports no render size; no eye targets made");
    return false;
  }
  SetSize(static_cast<int>(width), static_cast<int>(height));
  InitializeFromCurrentContext();
  // A target uses both a texture and a renderbuffer, so the smaller limit applies.
  const int maxSide = std::min(maxGl(GL_MAX_TEXTURE_SIZE, kMaxTargetSide), maxGl(GL_MAX_RENDERBUFFER_SIZE, kMaxTargetSide));
  const int s = samples();
  int w = static_cast<int>(width), h = static_cast<int>(height);
  if (FitTargetSize(w, h, maxSide, s)) {
    errorOnce(g_eyeSizeSaid, "OpenVRRenderWindow: \"resolutionFactor\" asks for " + std::to_string(width) + " x " +
                                 std::to_string(height) + " eye images; made " + std::to_string(w) + " x " +
                                 std::to_string(h));
  }

  _records[LeftEyeRecord] = createTarget(w, h, s, leftTexture);
  // The right eye takes the left target's final size, so any halving applies to both and the pair
  // matches.
  _records[RightEyeRecord] = createTarget(_records[LeftEyeRecord].width, _records[LeftEyeRecord].height, s, rightTexture);
  SetSize(_records[LeftEyeRecord].width, _records[LeftEyeRecord].height);
  // The active entries start as the eye targets; the HUD and off-eye renders replace them only for
  // the length of one render.
  _records[ActiveLeftRecord] = _records[LeftEyeRecord];
  _records[ActiveRightRecord] = _records[RightEyeRecord];
  int hudWidth = 0, hudHeight = 0;
  hudSize(hudWidth, hudHeight);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  _records[HudRecord] = createTarget(hudWidth, hudHeight, s, texture);
  glGenTextures(1, &texture);
  // The spare is made directly at 64 x 64: it is never halved or logged.
  _records[SpareRecord] = createFramebuffer(64, 64, s, texture);
  // VTK draws both eyes into the colour attachment of whatever framebuffer is bound.
  SetBackLeftBuffer(GL_COLOR_ATTACHMENT0);
  SetBackRightBuffer(GL_COLOR_ATTACHMENT0);
  // The raw glBindFramebuffer calls above bypass VTK's state cache, so its recorded bindings are
  // reset.
  GetState()->ResetFramebufferBindings();
  return true;
}

// A multisampled target is blitted at the same size into its resolve texture, leaving the default
// framebuffer bound.
void OpenVRRenderWindow::resolve(const FramebufferRecord& record) {
  vtkOpenGLState* state = GetState();
  // A single-sampled target was drawn in its resolve texture already.
  if (record.colorTexture == record.resolveTexture) {
    state->vtkglBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  state->vtkglBindFramebuffer(GL_FRAMEBUFFER, 0);
  state->vtkglDisable(GL_MULTISAMPLE);
  state->vtkglBindFramebuffer(GL_READ_FRAMEBUFFER, record.renderFramebuffer);
  state->vtkglBindFramebuffer(GL_DRAW_FRAMEBUFFER, record.resolveFramebuffer);
  state->vtkglDisable(GL_BLEND);
  state->vtkglDisable(GL_SCISSOR_TEST);
  state->vtkglBlitFramebuffer(0, 0, record.width, record.height, 0, 0, record.width, record.height,
                              GL_COLOR_BUFFER_BIT, GL_LINEAR);
  state->vtkglBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  state->vtkglBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void OpenVRRenderWindow::Start() {
  // Once the eyes and the HUD have targets of their own, VTK's render and display framebuffers,
  // which its Start makes at the window's size, are never drawn into (Frame shows nothing): at one
  // pixel they cost no eye-sized memory to clear at the first render, nor a new one at every
  // switch between the eye and the HUD sizes.
  const int size[2] = {Size[0], Size[1]};
  if (_records[LeftEyeRecord].renderFramebuffer != 0) Size[0] = Size[1] = 1;
  vtkGenericOpenGLRenderWindow::Start();
  Size[0] = size[0];
  Size[1] = size[1];
  // Stereo passes bind their targets in StereoUpdate; a mono render is the HUD snapshot.
  if (!GetStereoRender() && _records[ActiveLeftRecord].renderFramebuffer != 0) {
    GetState()->vtkglBindFramebuffer(GL_FRAMEBUFFER, _records[ActiveLeftRecord].renderFramebuffer);
  }
}

void OpenVRRenderWindow::StereoUpdate() {
  vtkOpenGLState* state = GetState();
  // Depth state is set again every frame, since VTK's passes may have changed it.
  if (samples() != 0) state->vtkglEnable(GL_MULTISAMPLE);
  state->vtkglBindFramebuffer(GL_FRAMEBUFFER, _records[ActiveLeftRecord].renderFramebuffer);
  state->vtkglDepthFunc(GL_LEQUAL);
  state->vtkglClearDepth(1.0);
  state->vtkglEnable(GL_DEPTH_TEST);
  state->vtkglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  state->vtkglDepthMask(GL_TRUE);
}

void OpenVRRenderWindow::StereoMidpoint() {
  // The left eye is resolved before the right target is bound.
  resolve(_records[ActiveLeftRecord]);
  vtkOpenGLState* state = GetState();
  if (samples() != 0) state->vtkglEnable(GL_MULTISAMPLE);
  state->vtkglBindFramebuffer(GL_FRAMEBUFFER, _records[ActiveRightRecord].renderFramebuffer);
}

// The default framebuffer is left bound, with depth testing, culling and blending off, for the
// drawing that follows.
void OpenVRRenderWindow::StereoRenderComplete() {
  resolve(_records[ActiveRightRecord]);
  vtkOpenGLState* state = GetState();
  state->vtkglDisable(GL_DEPTH_TEST);
  state->vtkglDisable(GL_CULL_FACE);
  state->vtkglDisable(GL_BLEND);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  state->vtkglBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void OpenVRRenderWindow::MirrorLeftEye() {
  const FramebufferRecord& left = _records[ActiveLeftRecord];
  vtkOpenGLState* state = GetState();
  state->vtkglBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Nothing is drawn without a resolve texture or with a view size of zero or less.
  if (left.resolveTexture == 0 || _viewWidth <= 0 || _viewHeight <= 0) return;
  state->vtkglViewport(0, 0, _viewWidth, _viewHeight);
  state->vtkglScissor(0, 0, _viewWidth, _viewHeight);
  kvg::OpenGLRenderer* models = _layers[ModelLayer];
  if (!models->IsA("OpenGLRenderer")) return;
  models->getFramebufferUtils().copyColorTextureToFramebuffer2D(left.resolveTexture, left.width, left.height,
                                                               _viewWidth, _viewHeight);
}

// Both eyes' resolve textures go to the compositor as OpenGL textures in gamma colour space; only
// the right submission's error is printed, as a number.
void OpenVRRenderWindow::SubmitEyes() {
  Lock::AutoLock lock(GetRenderLock());
  vr::IVRCompositor* compositor = vr::VRCompositor();
  if (!compositor) return;
  const vr::Texture_t left = {reinterpret_cast<void*>(static_cast<uintptr_t>(_records[ActiveLeftRecord].resolveTexture)),
                              vr::TextureType_OpenGL, vr::ColorSpace_Gamma};
  compositor->Submit(vr::Eye_Left, &left, nullptr, vr::Submit_Default);
  const vr::Texture_t right = {
      reinterpret_cast<void*>(static_cast<uintptr_t>(_records[ActiveRightRecord].resolveTexture)),
      vr::TextureType_OpenGL, vr::ColorSpace_Gamma};
  const vr::EVRCompositorError error = compositor->Submit(vr::Eye_Right, &right, nullptr, vr::Submit_Default);
  if (error != vr::VRCompositorError_None) std::cout << static_cast<int>(error) << std::flush;
}

void OpenVRRenderWindow::MarkSceneShown() {
  static std::atomic<bool> marked{false};
  // The static flag makes only the first call in the process try; later calls return even when
  // that attempt failed.
  if (marked.exchange(true)) return;
  Lock::AutoLock lock(GetRenderLock());
  vr::IVRDebug* debug = vr::VRDebug();
  if (!debug) {
    Logger::getSingleton().warning(std::string("OpenVRRenderWindow: the VR runtime offers no ") +
                                   vr::IVRDebug_Version + "; the first scene frame is not marked on its profiler");
    return;
  }
  const vr::EVRDebugError error = debug->EmitVrProfilerEvent(vrevents::kSceneShown);
  if (error != vr::VRDebugError_Success)
    Logger::getSingleton().warning("OpenVRRenderWindow: the VR runtime refused the profiler event \"" +
                                   std::string(vrevents::kSceneShown) + "\" (error " +
                                   std::to_string(static_cast<int>(error)) + ")");
}

void OpenVRRenderWindow::RenderHudSnapshot(kvg::DrawableSession* session) {
  const FramebufferRecord& hud = _records[HudRecord];
  if (hud.renderFramebuffer == 0) return;
  // The target's own size: a setting changed since the targets were made cannot make the
  // read-back larger than the target.
  const int W = hud.width, H = hud.height;
  _hudImage->SetExtent(0, W - 1, 0, H - 1, 0, 0);
  _hudImage->AllocateScalars(VTK_UNSIGNED_CHAR, 4);

  // The HUD target becomes the active left entry, and mono rendering makes Start bind it.
  _records[ActiveLeftRecord] = hud;
  SetSize(W, H);
  SetStereoRender(0);
  const HudVolumeRenderingState volumeRendering = PrepareVolumeRenderingForHud(session);
  Render();

  vtkOpenGLState* state = GetState();
  state->PushFramebufferBindings();
  // After the resolve, reading from the resolve framebuffer gives single-sampled RGBA rows, and an
  // alignment of 4 matches their 4-byte pixels.
  resolve(hud);
  state->vtkglBindFramebuffer(GL_FRAMEBUFFER, hud.resolveFramebuffer);
  state->vtkglPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, _hudImage->GetScalarPointer());
  state->PopFramebufferBindings();
  RestoreVolumeRenderingAfterHud(session, volumeRendering);

  // The eye size, stereo rendering and the active left entry are restored for the next stereo
  // frame.
  SetSize(_records[LeftEyeRecord].width, _records[LeftEyeRecord].height);
  SetStereoRender(1);
  _records[ActiveLeftRecord] = _records[LeftEyeRecord];

  // Clamped to the smaller side: on 1024 x 768 a border of 10 paints a 10-pixel red frame, and
  // 2000 becomes 768, which paints the whole image red.
  const int border = GetConfigIntClamped("hudBorderSize", 0, 0, W < H ? W : H);
  if (border > 0) {
    auto* pixels = static_cast<unsigned char*>(_hudImage->GetScalarPointer());
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        if (x < border || y < border || x >= W - border || y >= H - border) {
          unsigned char* p = pixels + (static_cast<size_t>(y) * W + x) * 4;
          p[0] = 255;
          p[1] = 0;
          p[2] = 0;
          p[3] = 255;
        }
      }
    }
  }
  _hudImage->Modified();
}

void OpenVRRenderWindow::RenderOffEyes() {
  const FramebufferRecord& spare = _records[SpareRecord];
  const FramebufferRecord& eye = _records[LeftEyeRecord];
  if (spare.renderFramebuffer == 0 || eye.width <= 0 || eye.height <= 0) return;
  // Example: a 2016 x 2240 eye with the 64 x 64 spare gives shrink = max(31.5, 35) = 35, so the
  // size becomes 57 x 64; eyes no larger than the spare keep their size.
  const double shrink = std::max(1.0, std::max(double(eye.width) / spare.width, double(eye.height) / spare.height));
  _records[ActiveLeftRecord] = spare;
  _records[ActiveRightRecord] = spare;
  SetSize(std::max(1, int(eye.width / shrink)), std::max(1, int(eye.height / shrink)));
  Render();
  SetSize(eye.width, eye.height);
  _records[ActiveLeftRecord] = _records[LeftEyeRecord];
  _records[ActiveRightRecord] = _records[RightEyeRecord];
}

// On a HUD pass only the listed renderers draw and the layers are hidden. Otherwise only the
// layers draw, plus the model renderer when one is given.
void OpenVRRenderWindow::SetupRenderer(vtkRenderer* modelRenderer, const std::unordered_set<vtkRenderer*>& renderers,
                                       bool hudPass) {
  if (modelRenderer) modelRenderer->SetErase(false);
  vtkRendererCollection* all = GetRenderers();
  vtkCollectionSimpleIterator it;
  all->InitTraversal(it);
  while (vtkRenderer* renderer = all->GetNextRenderer(it)) {
    // Every culler is removed, so no prop is skipped by one.
    renderer->GetCullers()->RemoveAllItems();
    renderer->SetDraw(hudPass && renderers.count(renderer) != 0);
  }
  for (auto& layer : _layers) layer->SetDraw(!hudPass);
  _layers[ModelLayer]->SetTwoSidedLighting(false);

  kvg::OpenGLRenderer* background = _layers[BackgroundLayer];
  const std::array<double, 3> fogColor = GetConfigVector3("ceilFogColorRGB", std::array<double, 3>{0.6, 0.6, 0.625});
  background->setFogColor(fogColor.data());
  background->setUseFog(GetConfigBool("useFog", true));

  if (!modelRenderer) {
    if (GetNumberOfLayers() < 3) SetNumberOfLayers(3);
    _layers[BackgroundLayer]->SetLayer(0);
    _layers[WidgetLayer]->SetLayer(1);
    _layers[ModelLayer]->SetLayer(2);
    return;
  }
  // The room must lie below the model: a model renderer on the lowest layer moves up one.
  if (modelRenderer->GetLayer() < 1) modelRenderer->SetLayer(1);
  const int L = modelRenderer->GetLayer();
  modelRenderer->SetDraw(!hudPass);
  _layers[ModelLayer]->SetLightCollection(modelRenderer->GetLights());
  if (GetNumberOfLayers() < L + 3) SetNumberOfLayers(L + 3);
  _layers[BackgroundLayer]->SetLayer(L - 1);
  _layers[ModelLayer]->SetLayer(L + 1);
  _layers[WidgetLayer]->SetLayer(L + 2);
}

void OpenVRRenderWindow::RemoveAllLayerProps() {
  // The layers stay in the window; only their props are removed.
  for (auto& layer : _layers) layer->RemoveAllViewProps();
}

void OpenVRRenderWindow::PrintSelf(ostream& os, vtkIndent indent) {
  vtkGenericOpenGLRenderWindow::PrintSelf(os, indent);
  os << indent << "ViewSize: " << _viewWidth << " x " << _viewHeight << "\n";
  // Prints each target's size, render framebuffer name and resolve texture name.
  for (int i = 0; i < RecordCount; ++i) {
    os << indent << "Record " << i << ": " << _records[i].width << " x " << _records[i].height << ", render "
       << _records[i].renderFramebuffer << ", resolve texture " << _records[i].resolveTexture << "\n";
  }
}
