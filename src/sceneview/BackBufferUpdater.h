#pragma once
// BackBufferUpdater: the thread that brings the buffer the render thread does not show up to
// date, one pass per start (server updates, VR adaptation, first-time scene resources, scene and
// camera refresh), then hands that buffer's context back to the render thread and ends. The
// render thread starts it after a swap, the loader thread for a scene's first pass; only the
// pass itself touches the back buffer, whose context it owns for the pass.
#include <QThread>

class SceneBufferPair;

class BackBufferUpdater : public QThread {
 public:
  explicit BackBufferUpdater(SceneBufferPair& buffers) : _buffers(buffers) {}

 protected:
  // Back-buffer updater thread.
  void run() override;

 private:
  SceneBufferPair& _buffers;
};
