#pragma once
// The part of an interaction state the user's view follows: the head pose, the orientation
// of the scene's own camera, the HUD distance, the view-reset gesture latch and the smoothed
// frame time that paces zoom, dolly and particles. A plain value, copied whole at a buffer
// swap. Render thread (the back-buffer updater while it sets up a buffer's state).
#include <algorithm>

struct ViewState {
  double headRotation[16] = {};            // tracking space, translation zero
  double headPosition[3] = {};             // tracking space, metres
  double sceneCameraOrientation[16] = {};  // rotation of the scene's own camera
  bool viewResetLatch = false;             // the reset gesture acted; cleared when released
  double hudDistance = 1.0;                // within [1, 2]
  double frameTime = 20.0;                 // milliseconds, smoothed
  double frameTimeFactor = 1.0;            // frame time / 20

  bool operator==(const ViewState& o) const {
    return std::equal(headRotation, headRotation + 16, o.headRotation) &&
           std::equal(headPosition, headPosition + 3, o.headPosition) &&
           std::equal(sceneCameraOrientation, sceneCameraOrientation + 16, o.sceneCameraOrientation) &&
           viewResetLatch == o.viewResetLatch && hudDistance == o.hudDistance && frameTime == o.frameTime &&
           frameTimeFactor == o.frameTimeFactor;
  }
  bool operator!=(const ViewState& o) const { return !(*this == o); }
};
