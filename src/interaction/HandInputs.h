#pragma once
// The part of an interaction state that holds the two hands' input: the controllers as
// polled, the frame counter their event frames refer to, and whether the hands' roles are
// swapped. A plain value, copied whole at a buffer swap (the inputs byte for byte). Render
// thread (the back-buffer updater while it sets up a buffer's state).
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ControllerInput.h"

struct HandInputs {
  ControllerInput controllerInputs[2];
  uint64_t frameCounter = 0;  // controller event frame numbers refer to it
  // The hands' tool labels are exchanged; a swap that changes it exchanges the tool sets'
  // labels as well.
  bool handsSwapped = false;

  bool operator==(const HandInputs& o) const {
    return std::memcmp(controllerInputs, o.controllerInputs, sizeof(controllerInputs)) == 0 &&
           frameCounter == o.frameCounter && handsSwapped == o.handsSwapped;
  }
  bool operator!=(const HandInputs& o) const { return !(*this == o); }
};

static_assert(std::is_trivially_copyable<HandInputs>::value, "copied byte for byte between buffers");
