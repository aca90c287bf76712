#pragma once
// RoomFrame: what the headset shows while the scene view cannot show a scene (a picker waits for
// a choice, an opening or a reset holds the view, after Close or Disconnect): the room, the
// controllers and the hands' panels with no model, in a context and render window of its own. A
// headset that gets no frame freezes the wearer's view and falls back to its runtime's own room,
// so the render thread submits one of these whenever it cannot draw the scene. It belongs to the
// render thread from start-up to shut-down, the context included; the GUI thread never touches
// it, so drawing it needs no lock of the view.
#include <memory>

#include <vtkSmartPointer.h>

#include "OpenVRRenderWindow.h"

class CollabSession;
class IconPreloader;
class QOpenGLContext;
class QQuickWindow;
class QSurface;
class VRInteractionState;
struct SceneViewSettings;
namespace kvg {
class DrawableScene;
class DrawableSession;
}  // namespace kvg

class RoomFrame {
 public:
  RoomFrame();
  ~RoomFrame();
  RoomFrame(const RoomFrame&) = delete;
  RoomFrame& operator=(const RoomFrame&) = delete;

  // Render thread, start-up, nothing current: the context (sharing shareContext's) and the
  // render window, resolving into the shared eye textures. False when the context cannot be made.
  bool create(QOpenGLContext* shareContext, QSurface* surface, const unsigned int eyeTextures[2]);
  bool isCreated() const { return _context != nullptr; }

  // Render thread, created, nothing current: the room's scene and interaction state (once the
  // icons are announced), and one render of it off the eye textures, so that its first frame
  // only draws.
  void prepare(QSurface* surface, const SceneViewSettings& settings, IconPreloader& icons, const CollabSession& collab);
  bool isPrepared() const { return _prepared; }

  // Render thread, prepared, the window's context current (and current again on return): one
  // frame, submitted to the compositor and mirrored into the window.
  void draw(QQuickWindow* window, int viewWidth, int viewHeight, const SceneViewSettings& settings);

  // Render thread, shut-down, nothing current: everything holding graphics resources goes, in
  // the room's own context, before the eye textures it resolves into.
  void release(QSurface* surface);

 private:
  // Made, made current and deleted by the render thread only.
  QOpenGLContext* _context = nullptr;
  bool _prepared = false;
  vtkSmartPointer<OpenVRRenderWindow> _window;
  std::unique_ptr<kvg::DrawableSession> _session;
  kvg::DrawableScene* _scene = nullptr;
  std::unique_ptr<VRInteractionState> _state;
};
