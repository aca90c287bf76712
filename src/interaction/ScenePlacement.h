#pragma once
// The part of an interaction state that places the model in the room: the model matrix
// (tracking space -> scene), the model scale and the scene's extent. A plain value; a buffer
// swap copies it whole, and only when the source's bounds are valid (a buffer whose scene was
// never bounded has nothing to give). Render thread (the back-buffer updater while it sets up
// a buffer's state).
#include <algorithm>

struct ScenePlacement {
  double modelMatrix[16] = {};    // tracking space -> scene; all zero until set-up
  double modelScale = 1.0;        // scene units per metre
  bool sceneBoundsValid = false;  // the extent below was measured from the scene
  double smallestSceneSide = 1.0;
  double largestSceneSide = 1.0;

  bool operator==(const ScenePlacement& o) const {
    return std::equal(modelMatrix, modelMatrix + 16, o.modelMatrix) && modelScale == o.modelScale &&
           sceneBoundsValid == o.sceneBoundsValid && smallestSceneSide == o.smallestSceneSide &&
           largestSceneSide == o.largestSceneSide;
  }
  bool operator!=(const ScenePlacement& o) const { return !(*this == o); }
};
