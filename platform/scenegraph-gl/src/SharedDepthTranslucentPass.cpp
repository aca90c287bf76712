/*
 * Renders translucent geometry the way VTK's order-independent pass does, but when possible it
 * tests that geometry against the depth renderbuffer already bound for reading, not against a copy
 * of it. Render decides this on every frame. shareableDepth checks the props and the read
 * framebuffer and returns that renderbuffer's name, or 0. renderSharingDepth then draws into this
 * pass's own framebuffer, which holds the inherited accumulation textures and that depth. Any
 * refusal falls back to the base pass. The framebuffer and its cached attachment names last across
 * frames until ReleaseGraphicsResources drops them.
 */
#include "kvg/SharedDepthTranslucentPass.h"

#include <vtk_glew.h>

#include <vtkAssemblyNode.h>
#include <vtkAssemblyPath.h>
#include <vtkInformation.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLActor.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkOpenGLState.h>
#include <vtkProp.h>
#include <vtkRenderState.h>
#include <vtkRenderer.h>
#include <vtkTextureObject.h>

namespace kvg {

vtkStandardNewMacro(SharedDepthTranslucentPass);

SharedDepthTranslucentPass::SharedDepthTranslucentPass() = default;
SharedDepthTranslucentPass::~SharedDepthTranslucentPass() = default;

// Clears the attachment cache along with the framebuffer, so the next shared render attaches and
// checks everything again.
void SharedDepthTranslucentPass::ReleaseGraphicsResources(vtkWindow* window) {
  if (_framebuffer != 0) {
    glDeleteFramebuffers(1, &_framebuffer);
    _framebuffer = 0;
  }
  _attachedDepth = _attachedColor[0] = _attachedColor[1] = 0;
  _complete = false;
  vtkOrderIndependentTranslucentPass::ReleaseGraphicsResources(window);
}

// Returns the depth renderbuffer's name when sharing is possible and 0 otherwise. A framebuffer in
// the render state, a hardware selector or a window that is not OpenGL rules sharing out at once.
unsigned int SharedDepthTranslucentPass::shareableDepth(const vtkRenderState* s) {
  vtkRenderer* renderer = s->GetRenderer();
  auto* window = vtkOpenGLRenderWindow::SafeDownCast(renderer->GetRenderWindow());
  if (s->GetFrameBuffer() || renderer->GetSelector() || !window) return 0;
  // An OpenGL actor drawn in the translucent pass writes no depth unless its keys say so; the
  // parts of an assembly draw with the assembly's keys.
  for (int i = 0; i < s->GetPropArrayCount(); ++i) {
    vtkProp* prop = s->GetPropArray()[i];
    if (!prop->HasTranslucentPolygonalGeometry()) continue;
    vtkInformation* keys = prop->GetPropertyKeys();
    if (keys && keys->Has(vtkOpenGLActor::GLDepthMaskOverride()) && keys->Get(vtkOpenGLActor::GLDepthMaskOverride()) != 0)
      return 0;
    // Every path of the prop is walked, so an assembly with a translucent part that is not an
    // OpenGL actor also refuses sharing.
    prop->InitPathTraversal();
    while (vtkAssemblyPath* path = prop->GetNextPath()) {
      vtkProp* part = path->GetLastNode()->GetViewProp();
      if (part->HasTranslucentPolygonalGeometry() && !vtkOpenGLActor::SafeDownCast(part)) return 0;
    }
  }
  // VTK's pass copies the depth of the framebuffer bound for reading.
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  // Binding 0 is the default framebuffer, whose depth is not a renderbuffer this pass can attach.
  if (read == 0) return 0;
  GLint type = GL_NONE, name = 0;
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                        &type);
  if (type != GL_RENDERBUFFER) return 0;
  glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &name);
  GLint bound = 0, width = 0, height = 0, samples = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
  // The renderbuffer binding is borrowed only to query size and samples, then put back as it was.
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(bound));
  // The copy covers the viewport from the origin of its texture, single-sampled.
  int w = 0, h = 0, x = 0, y = 0;
  renderer->GetTiledSizeAndOrigin(&w, &h, &x, &y);
  // Example: a viewport at origin (100, 0), an 800x600 viewport on a 1024x768 renderbuffer, or any
  // multisampled buffer returns 0, because the accumulation textures are single-sampled and sized
  // to the viewport.
  if (samples != 0 || x != 0 || y != 0 || w != width || h != height) return 0;
  return static_cast<unsigned int>(name);
}

bool SharedDepthTranslucentPass::renderSharingDepth(const vtkRenderState* s, unsigned int depth) {
  vtkRenderer* renderer = s->GetRenderer();
  auto* window = vtkOpenGLRenderWindow::SafeDownCast(renderer->GetRenderWindow());
  State = window->GetState();
  renderer->GetTiledSizeAndOrigin(&ViewportWidth, &ViewportHeight, &ViewportX, &ViewportY);

  // The accumulation targets as VTK's pass makes them; a size change keeps their names.
  if (TranslucentRGBATexture->GetHandle() == 0) {
    TranslucentRGBATexture->SetInternalFormat(GL_RGBA16F);
    TranslucentRGBATexture->SetFormat(GL_RGBA);
    TranslucentRGBATexture->SetDataType(GL_HALF_FLOAT);
    TranslucentRGBATexture->SetContext(window);
    TranslucentRGBATexture->Allocate2D(ViewportWidth, ViewportHeight, 4, VTK_FLOAT);
    TranslucentRTexture->SetInternalFormat(GL_R16F);
    TranslucentRTexture->SetFormat(GL_RED);
    TranslucentRTexture->SetDataType(GL_HALF_FLOAT);
    TranslucentRTexture->SetContext(window);
    TranslucentRTexture->Allocate2D(ViewportWidth, ViewportHeight, 1, VTK_FLOAT);
  } else {
    TranslucentRGBATexture->Resize(ViewportWidth, ViewportHeight);
    TranslucentRTexture->Resize(ViewportWidth, ViewportHeight);
  }
  if (_framebuffer == 0) glGenFramebuffers(1, &_framebuffer);

  // The targets are sized to the viewport, so drawing moves the viewport to the origin and turns
  // scissoring off; restoreViewport undoes both on each exit.
  State->vtkglViewport(0, 0, ViewportWidth, ViewportHeight);
  const bool scissor = State->GetEnumState(GL_SCISSOR_TEST);
  State->vtkglDisable(GL_SCISSOR_TEST);
  auto restoreViewport = [&] {
    State->vtkglViewport(ViewportX, ViewportY, ViewportWidth, ViewportHeight);
    if (scissor) {
      State->vtkglEnable(GL_SCISSOR_TEST);
    } else {
      State->vtkglDisable(GL_SCISSOR_TEST);
    }
  };

  // Both the failure return and the normal path pop back to the caller's framebuffer bindings.
  State->PushFramebufferBindings();
  State->vtkglBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
  const unsigned int color[2] = {TranslucentRGBATexture->GetHandle(), TranslucentRTexture->GetHandle()};
  // Each eye has a depth buffer of its own: attach the one of this drawing, and ask the driver
  // again only when an attachment changed.
  if (depth != _attachedDepth || color[0] != _attachedColor[0] || color[1] != _attachedColor[1] || !_complete) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color[0], 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, color[1], 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // A failed check is stored too, but the !_complete test forces reattachment on the next frame,
    // and the caller meanwhile uses the base pass.
    _complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    _attachedDepth = depth;
    _attachedColor[0] = color[0];
    _attachedColor[1] = color[1];
  }
  if (!_complete) {
    State->PopFramebufferBindings();
    restoreViewport();
    return false;
  }
  unsigned int buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  State->vtkglDrawBuffers(2, buffers);
  const bool multisample = State->GetEnumState(GL_MULTISAMPLE);
  State->vtkglDisable(GL_MULTISAMPLE);

  // From here on what VTK's pass does after its copy: accumulate colour times alpha and the
  // remaining transparency, then blend the average over the target.
  State->vtkglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Alpha starts at 1 and the blend below multiplies it by 1 - alpha for each fragment: two
  // fragments of alpha 0.5 leave 0.25, while the colour channels simply add.
  State->vtkglClearColor(0.0, 0.0, 0.0, 1.0);
  State->vtkglClear(GL_COLOR_BUFFER_BIT);
  PreRender(s);
  State->vtkglEnable(GL_DEPTH_TEST);
  State->vtkglEnable(GL_BLEND);
  State->vtkglBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
  TranslucentPass->Render(s);
  State->PopFramebufferBindings();

  // With these factors a source alpha of 1 keeps the target and a source alpha of 0 replaces it.
  State->vtkglBlendFuncSeparate(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
  restoreViewport();
  // Depth is not written and every depth test passes, so the full-viewport blend reaches every
  // pixel.
  State->vtkglDepthMask(GL_FALSE);
  State->vtkglDepthFunc(GL_ALWAYS);
  BlendFinalPeel(window);
  TranslucentRGBATexture->Deactivate();
  TranslucentRTexture->Deactivate();
  State->vtkglDepthFunc(GL_LEQUAL);
  if (multisample) State->vtkglEnable(GL_MULTISAMPLE);
  State->vtkglBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  PostRender(s);
  // The count comes from the inner pass, because this path skips the base Render.
  NumberOfRenderedProps = TranslucentPass->GetNumberOfRenderedProps();
  return true;
}

void SharedDepthTranslucentPass::Render(const vtkRenderState* s) {
  NumberOfRenderedProps = 0;
  bool translucent = false;
  // The loop stops at the first translucent prop. With none, the base pass renders directly and
  // _lastShared keeps its previous value.
  for (int i = 0; i < s->GetPropArrayCount() && !translucent; ++i)
    translucent = s->GetPropArray()[i]->HasTranslucentPolygonalGeometry() == 1;
  if (TranslucentPass && translucent) {
    const unsigned int depth = shareableDepth(s);
    _lastShared = depth != 0 && renderSharingDepth(s, depth);
    if (_lastShared) return;
    // VTK's pass makes its depth copy together with the accumulation targets; when this pass
    // made those alone, VTK's starts afresh.
    if (TranslucentRGBATexture->GetHandle() != 0 && TranslucentZTexture->GetHandle() == 0)
      vtkOrderIndependentTranslucentPass::ReleaseGraphicsResources(s->GetRenderer()->GetRenderWindow());
  }
  vtkOrderIndependentTranslucentPass::Render(s);
}

void SharedDepthTranslucentPass::PrintSelf(ostream& os, vtkIndent indent) {
  vtkOrderIndependentTranslucentPass::PrintSelf(os, indent);
  // Reports whether the latest render with translucent props used the shared depth.
  os << indent << "LastRenderSharedDepth: " << (_lastShared ? "yes" : "no") << "\n";
}

}  // namespace kvg
