#pragma once
// Texts of the profiler events (IVRDebug::EmitVrProfilerEvent) the program emits and the
// simulated headset reads. Plain text with no interface types, so the program built against
// either VR header and the simulator behind them share it.

namespace vrevents {

// After the program submitted its first scene frame, once per process. A real runtime shows it
// on its profiler timeline; the simulated headset counts the script's frames, its captures and
// its end after a number of frames from the next frame on.
constexpr char kSceneShown[] = "Scene shown";

}  // namespace vrevents
