// Parallel piece lists in the real program: a .pvtu naming one small piece (a grid of 216 points
// and 125 hexahedra, about 6 KB) many times, and one naming as many distinct one-cell pieces,
// beside the plate scene alone (the floor). Each opens in a program of its own, as a user opens a
// scene file, on the unpaced simulated headset.
//
// For each it prints: the time from the program's start to the scene shown (the window's title
// names it) or refused (its error on the standard error stream), the peak resident memory
// (VmHWM) and the resident memory with the scene shown, then after File/Close (Ctrl+F4, once the
// title lost the scene's name and 30 more frames came), all in MiB.
//
// Usage: bench_pieces [PIECES (default 10000)]. QUONIX_PIECES_REPEATS (default 1) repeats the
// runs. QUONIX_BIN_DIR names the folder of the program and its assets (default: bin beside the
// bench's folder), so that another build's program may be measured with this bench. Needs a
// display (Xvfb is fine).
//
// Figures (10000 pieces, load 40 to 60 on 8 cores; peak / shown / after Close, MiB):
//   before: the plate 279 / 279 / 325; one piece named 10000 times 1691 / 1608 / 1405;
//           10000 distinct pieces 1030 / 1030 / 493
//   after:  the plate 297 / 297 / 345; one piece named 10000 times refused, 342 / 342 / 342;
//           10000 distinct pieces 470 / 435 / 400
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include "ProgramProcess.h"
#include "TestScenes.h"

namespace {

constexpr const char* kTitle = "Mavolin Quonix Virtual Reality";

// A block of n x n x n hexahedra at (x, 0, 0), with a point array, in VTK's default layout.
void writeBlock(const std::string& path, int n, double x) {
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto temperature = vtkSmartPointer<vtkFloatArray>::New();
  temperature->SetName("temperature");
  const int m = n + 1;
  for (int k = 0; k < m; ++k)
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) {
        points->InsertNextPoint(x + 0.1 * i / n, 0.1 * j / n, 0.1 * k / n);
        temperature->InsertNextValue(float(i + j + k));
      }
  grid->SetPoints(points);
  grid->GetPointData()->SetScalars(temperature);
  const auto id = [m](int i, int j, int k) { return vtkIdType((k * m + j) * m + i); };
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const vtkIdType hex[8] = {id(i, j, k),         id(i + 1, j, k),         id(i + 1, j + 1, k),
                                  id(i, j + 1, k),     id(i, j, k + 1),         id(i + 1, j, k + 1),
                                  id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        grid->InsertNextCell(VTK_HEXAHEDRON, 8, hex);
      }
  auto writer = vtkSmartPointer<vtkXMLUnstructuredGridWriter>::New();
  writer->SetInputData(grid);
  writer->SetFileName(path.c_str());
  writer->Write();
}

void writePieceList(const std::string& path, const std::vector<std::string>& sources) {
  std::ofstream out(path);
  out << "<?xml version=\"1.0\"?>\n<VTKFile type=\"PUnstructuredGrid\" version=\"0.1\">\n"
         "<PUnstructuredGrid GhostLevel=\"0\">\n<PPointData Scalars=\"temperature\">"
         "<PDataArray type=\"Float32\" Name=\"temperature\"/></PPointData>\n"
         "<PPoints><PDataArray type=\"Float32\" NumberOfComponents=\"3\"/></PPoints>\n";
  for (const std::string& source : sources) out << "<Piece Source=\"" << source << "\"/>\n";
  out << "</PUnstructuredGrid>\n</VTKFile>\n";
}

std::string gridScene(const std::string& file) {
  return plateScene("          grid {\n            type = Surface\n            name = \"Pieces\"\n            data = \"" +
                    file + "\"\n          }\n");
}

double statusMiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  return 0;
}

struct Figures {
  double opened = -1, peak = 0, shown = 0, closed = 0;
  bool refused = false;
};

Figures run(const std::string& dir, const std::string& scene) {
  Figures f;
  const std::string runDir = dir + "/run";
  shell("rm -rf '" + runDir + "' && mkdir -p '" + runDir + "'");
  const std::string log = runDir + "/frames.log";
  std::ofstream(runDir + "/vrsim.txt") << "rate 0\n";
  const auto start = std::chrono::steady_clock::now();
  Program program({dir + "/" + scene}, {{"XDG_CONFIG_HOME", runDir + "/settings"},
                                        {"QUONIX_BASE_DIR", dir + "/base"},
                                        {"QUONIX_VRSIM_SCRIPT", runDir + "/vrsim.txt"},
                                        {"QUONIX_VRSIM_FRAME_LOG", log}});
  if (!program.started()) return f;
  // The title names the scene file without its extension.
  const std::string shownTitle = std::string("^") + kTitle + " - " + scene.substr(0, scene.rfind('.'));
  std::string window;
  waitUntil(
      [&] {
        const std::vector<std::string> found = program.windows(shownTitle);
        if (!found.empty()) {
          window = found.front();
          return true;
        }
        return (f.refused = program.err().find("cannot be read") != std::string::npos);
      },
      900, 200);
  if (window.empty() && !f.refused) return f;
  f.opened = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!waitForMoreFrames(program, log, 30)) return f;
  f.peak = statusMiB(program.pid(), "VmHWM:");
  f.shown = statusMiB(program.pid(), "VmRSS:");
  if (!window.empty()) {
    Program::keys(window, "ctrl+F4");  // File/Close
    if (!waitUntil([&] { return !program.windows(std::string("^") + kTitle + "$").empty(); }, 120, 200) ||
        !waitForMoreFrames(program, log, 30))
      return f;
  }
  f.closed = statusMiB(program.pid(), "VmRSS:");
  program.signal(SIGTERM);
  program.wait();
  return f;
}

void print(const std::string& name, const Figures& f) {
  std::printf("%-34s %9.1f %9s %9.0f %9.0f %9.0f\n", name.c_str(), f.opened, f.refused ? "refused" : "shown", f.peak,
              f.shown, f.closed);
}

}  // namespace

int main(int argc, char** argv) {
  const int pieces = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const char* repeatText = std::getenv("QUONIX_PIECES_REPEATS");
  const int repeats = std::max(1, repeatText ? std::atoi(repeatText) : 1);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const TempDirsRemoval removal;
  useBinDirBesideBench(argv[0]);
  const std::string dir = makeTempDir();
  makeBaseWithAssets(dir + "/base");
  std::ofstream(dir + "/base/config.ini") << "resolutionFactor = 0.5\nuseFog = false\n";
  shell("mkdir -p '" + dir + "/pieces'");
  writeBlock(dir + "/block.vtu", 5, 0);
  std::vector<std::string> same(size_t(pieces), "block.vtu"), distinct;
  for (int i = 0; i < pieces; ++i) {
    distinct.push_back("pieces/cell" + std::to_string(i) + ".vtu");
    writeBlock(dir + "/" + distinct.back(), 1, 0.2 * i);
  }
  writePieceList(dir + "/same.pvtu", same);
  writePieceList(dir + "/distinct.pvtu", distinct);
  std::ofstream(dir + "/plate.sce") << plateScene();
  std::ofstream(dir + "/same.sce") << gridScene("same.pvtu");
  std::ofstream(dir + "/distinct.sce") << gridScene("distinct.pvtu");
  std::printf("%d pieces; memory in MiB\n", pieces);
  std::printf("%-34s %9s %9s %9s %9s %9s\n", "scene", "open s", "", "peak", "shown", "closed");
  const std::string n = std::to_string(pieces);
  for (int r = 0; r < repeats; ++r) {
    print("plate alone (floor)", run(dir, "plate.sce"));
    print("one 6 KB piece named " + n + " times", run(dir, "same.sce"));
    print(n + " distinct one-cell pieces", run(dir, "distinct.sce"));
  }
  return 0;
}
