#pragma once
// The part of an interaction state that holds the user's kept clip planes and the driver's
// clip-plane limit. Its copy gives the copy planes of its own, so that a change in one buffer's
// planes never reaches the other's. Render thread (the back-buffer updater while it sets up a
// buffer's state).
#include <cstdint>
#include <deque>

#include <vtkSmartPointer.h>

class vtkPlane;

class ClipPlaneState {
 public:
  ClipPlaneState() = default;
  ClipPlaneState(const ClipPlaneState& other);
  // New planes with the other's normals and origins; self-assignment also renews them.
  ClipPlaneState& operator=(const ClipPlaneState& other);
  // Equal in the limit and in every plane's normal and origin.
  bool operator==(const ClipPlaneState& other) const;
  bool operator!=(const ClipPlaneState& other) const { return !(*this == other); }

  std::deque<vtkSmartPointer<vtkPlane>> clipPlanes;
  int32_t maxClipPlanes = 0;  // the driver's limit, read once per state
};
