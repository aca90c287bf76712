#pragma once
// VTK's order-independent translucency pass drawing against the target's own depth buffer.
// VTK's pass copies the depth of the target into a texture of its own before it draws the
// translucent geometry against it, and only reads that copy. When the target's depth is a plain
// renderbuffer of the viewport's size (no multisampling, the viewport at the origin), the
// translucent props leave depth unwritten (OpenGL actors without a depth-mask override) and no
// selection is running, the same geometry drawn against the target's depth itself gives the
// pixels of a copy, without the clear and the copy: this pass then attaches that renderbuffer to
// its framebuffer. (Where VTK's copy fails, its format differing from the target's, VTK's pass
// draws the translucent geometry over everything; this pass draws it where it is seen.) In any
// other case VTK's pass runs unchanged. Used by one renderer; rendered on the thread whose
// context is current for its render window, which owns the framebuffer name.
#include <vtkOrderIndependentTranslucentPass.h>

namespace kvg {

class SharedDepthTranslucentPass : public vtkOrderIndependentTranslucentPass {
 public:
  static SharedDepthTranslucentPass* New();
  vtkTypeMacro(SharedDepthTranslucentPass, vtkOrderIndependentTranslucentPass);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  // Render thread (the window's context current).
  void Render(const vtkRenderState* s) override;
  // Also deletes the framebuffer of the shared depth; the window's context current.
  void ReleaseGraphicsResources(vtkWindow* window) override;

  // How the last render with translucent geometry drew: against the target's depth (true) or
  // against VTK's copy of it.
  bool GetLastRenderSharedDepth() const { return _lastShared; }

 protected:
  SharedDepthTranslucentPass();
  ~SharedDepthTranslucentPass() override;

 private:
  SharedDepthTranslucentPass(const SharedDepthTranslucentPass&) = delete;
  void operator=(const SharedDepthTranslucentPass&) = delete;

  // The depth renderbuffer of the framebuffer the pass reads, when drawing against it gives the
  // pixels of the copy; 0 otherwise.
  unsigned int shareableDepth(const vtkRenderState* s);
  // Draws the translucent props against the depth renderbuffer; false (nothing drawn) when the
  // driver does not take the framebuffer.
  bool renderSharingDepth(const vtkRenderState* s, unsigned int depth);

  unsigned int _framebuffer = 0;
  unsigned int _attachedDepth = 0;
  unsigned int _attachedColor[2] = {0, 0};
  bool _complete = false;
  bool _lastShared = false;
};

}  // namespace kvg
