/*
 * Gives interaction states deep copies and value comparison of their kept clip planes, so that
 * each buffer owns separate vtkPlane objects.
 */
#include "ClipPlaneState.h"

#include <algorithm>

#include <vtkPlane.h>

// The members start default-built, and the assignment then fills them with fresh planes.
ClipPlaneState::ClipPlaneState(const ClipPlaneState& other) { *this = other; }

ClipPlaneState& ClipPlaneState::operator=(const ClipPlaneState& other) {
  // The new planes are built aside and swapped in, so a self-assignment reads the old planes
  // before they are replaced.
  std::deque<vtkSmartPointer<vtkPlane>> planes;
  for (const auto& plane : other.clipPlanes) {
    auto copy = vtkSmartPointer<vtkPlane>::New();
    copy->SetNormal(plane->GetNormal());
    copy->SetOrigin(plane->GetOrigin());
    planes.push_back(copy);
  }
  clipPlanes.swap(planes);
  maxClipPlanes = other.maxClipPlanes;
  return *this;
}

bool ClipPlaneState::operator==(const ClipPlaneState& other) const {
  // Planes are compared in order and exactly, so the same set in another order counts as unequal.
  if (maxClipPlanes != other.maxClipPlanes || clipPlanes.size() != other.clipPlanes.size()) return false;
  for (size_t i = 0; i < clipPlanes.size(); ++i) {
    vtkPlane* a = clipPlanes[i];
    vtkPlane* b = other.clipPlanes[i];
    if (!std::equal(a->GetNormal(), a->GetNormal() + 3, b->GetNormal()) ||
        !std::equal(a->GetOrigin(), a->GetOrigin() + 3, b->GetOrigin()))
      return false;
  }
  return true;
}
