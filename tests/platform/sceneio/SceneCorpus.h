#pragma once
// Where the test scenes are: the generator writes them beside the test programs.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "StringHelper.h"

inline std::string binDir() {
  const char* bin = std::getenv("QUONIX_BIN_DIR");
  return bin ? bin : "../bin";
}
inline std::string corpus(const std::string& name) { return binDir() + "/../tests/scenes/" + name; }
inline std::wstring wide(const std::string& path) { return StringHelper::toWString(path); }

// sce-info run with the arguments as a shell takes them; its exit code (-1 when it did not end
// normally), what it printed in output.
inline int runSceInfo(const std::string& arguments, std::string& output) {
  FILE* pipe = ::popen((binDir() + "/sce-info " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same with its standard output in output and its standard error in errors.
inline int runSceInfo(const std::string& arguments, std::string& output, std::string& errors) {
  FILE* errorFile = std::tmpfile();
  if (!errorFile) return -1;
  FILE* pipe =
      ::popen((binDir() + "/sce-info " + arguments + " 2>/dev/fd/" + std::to_string(::fileno(errorFile))).c_str(), "r");
  if (!pipe) {
    std::fclose(errorFile);
    return -1;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  std::rewind(errorFile);
  while ((n = std::fread(buffer, 1, sizeof buffer, errorFile)) > 0) errors.append(buffer, n);
  std::fclose(errorFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
