#pragma once
// The VR runtime's start as the program makes it: a look at the path registry the OpenVR loader
// is about to read, the runtime's own start, and the interfaces the program draws and reads
// through. A runtime that starts but refuses one of them would leave the headset without a frame
// and nothing said, so that ends the start too.
#include <cstdint>
#include <string>

class OpenVRStart {
 public:
  // Render thread, once. Starts OpenVR as a scene application under the render lock. Empty when
  // the runtime runs with every interface the program needs; otherwise the reason, in words for
  // the start-up box, and OpenVR is not running.
  static std::string run();

  // From the handler of a termination signal (async-signal-safe). A start inside the loader or
  // the runtime holds the render thread, and the event loop waits on it: when a start is there,
  // or gets there after the signal, and is still there a few seconds later, the signal ends the
  // process as it would without a handler. The handler goes on with the usual quit either way.
  static void noteTerminationSignal(int signalNumber);

  // The path registry file the loader reads whole at every start, by the loader's own rules:
  // VR_PATHREG_OVERRIDE, else $XDG_CONFIG_HOME/openvr, else $HOME/.config/openvr, each with
  // "openvrpaths.vrpath". Empty when the loader cannot name one (it then says so itself).
  static std::string pathRegistryFile();
  // What keeps the loader from reading that file in a bounded time and memory (not a regular
  // file, or larger than kMaxPathRegistryBytes); empty when nothing does. A missing file is the
  // loader's to report.
  static std::string pathRegistryProblem(const std::string& file);

  // A registry names a few folders; the loader reads it whole into memory.
  static constexpr int64_t kMaxPathRegistryBytes = 4 * 1024 * 1024;
};
