#include "FrameLog.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "VRSimulator.h"

namespace vrsim {

// Compositor's thread, under the runtime's mutex. Opened and closed per line, so a reader sees
// every frame at once and a killed program loses none.
bool appendFrameLog(const std::string& path, uint64_t frame, double seconds) {
  std::FILE* out = std::fopen(path.c_str(), "a");
  if (!out) return false;
  const bool written = std::fprintf(out, "%llu %.6f\n", static_cast<unsigned long long>(frame), seconds) > 0;
  return std::fclose(out) == 0 && written;
}

std::vector<FrameLogLine> readFrameLog(const std::string& path) {
  std::vector<FrameLogLine> lines;
  std::ifstream in(path);
  std::string text;
  // A last line without its line end is still being written.
  while (std::getline(in, text) && !in.eof()) {
    std::istringstream fields(text);
    FrameLogLine line;
    unsigned long long frame = 0;
    if (!(fields >> frame >> line.seconds)) break;
    line.frame = frame;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace vrsim
