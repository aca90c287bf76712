#pragma once
// The part of an interaction state the palette switches and the participants of a shared
// scene share with each other: HUD, fly mode, floor, particle size and speed. A plain value,
// copied whole at a buffer swap. Render thread (the back-buffer updater while it sets up a
// buffer's state).

struct SharedSwitches {
  bool hudShown = true;
  bool flyMode = false;  // turned only through ToggleFlyMode, which moves the model too
  bool floorShown = true;
  double particleStepScale = 1.0;
  double particleRadiusScale = 1.0;

  bool operator==(const SharedSwitches& o) const {
    return hudShown == o.hudShown && flyMode == o.flyMode && floorShown == o.floorShown &&
           particleStepScale == o.particleStepScale && particleRadiusScale == o.particleRadiusScale;
  }
  bool operator!=(const SharedSwitches& o) const { return !(*this == o); }
};
