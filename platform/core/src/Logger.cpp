// QUONIX_LOG_FILE names a file that every message at or above QUONIX_LOG_LEVEL (debug, info,
// warning or error; info when unset) is appended to, each line with its date and time, thread and
// level, through VTK's logger (which writes VTK's own log lines there too). QUONIX_LOG_LEVEL=debug
// or info also sets those levels' bits in the flags word, so that the output shows them.
#include "Logger.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <pthread.h>

#include <vtkLogger.h>

namespace {
class StderrOutput : public Logger::Output {
 public:
  void write(const std::string& text) override { std::cerr << text; }
  void writeLine(const std::string& text) override { std::cerr << text << std::endl; }
};

// The levels at and above the one QUONIX_LOG_LEVEL names; 0 for a name it does not know.
unsigned levelsFrom(const std::string& name) {
  if (name == "debug") return Logger::Debug | Logger::Info | Logger::Warning | Logger::Error;
  if (name == "info") return Logger::Info | Logger::Warning | Logger::Error;
  if (name == "warning") return Logger::Warning | Logger::Error;
  if (name == "error") return Logger::Error;
  return 0;
}

// The levels that go to QUONIX_LOG_FILE, none without one; set once, by the logger's constructor.
unsigned g_fileLevels = 0;

vtkLogger::Verbosity verbosityOf(Logger::Level level) {
  switch (level) {
    case Logger::Error: return vtkLogger::VERBOSITY_ERROR;
    case Logger::Warning: return vtkLogger::VERBOSITY_WARNING;
    case Logger::Info: return vtkLogger::VERBOSITY_INFO;
    default: return vtkLogger::VERBOSITY_1;
  }
}
}  // namespace

Logger& Logger::getSingleton() {
  static Logger logger;
  return logger;
}

Logger::Logger() : _flags(Warning | Error), _output(new StderrOutput) {
  const char* levelText = std::getenv("QUONIX_LOG_LEVEL");
  unsigned levels = levelsFrom(levelText ? levelText : "info");
  if (!levels) {
    std::cerr << "Warning: QUONIX_LOG_LEVEL '" << levelText
              << "' is none of debug, info, warning, error; info is used" << std::endl;
    levels = levelsFrom("info");
  }
  if (levelText) _flags |= levels & (Debug | Info);
  const char* path = std::getenv("QUONIX_LOG_FILE");
  if (!path || !*path) return;
  // VTK's logger would say a file it cannot open only where nobody looks (below).
  if (FILE* probe = std::fopen(path, "a")) {
    std::fclose(probe);
  } else {
    std::cerr << "Warning: the log file '" << path << "' named by QUONIX_LOG_FILE cannot be written ("
              << std::strerror(errno) << "); the log goes to the console only" << std::endl;
    return;
  }
  // The console keeps the lines the output writes; VTK's logger echoes every line it takes there
  // in a form of its own.
  vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
  vtkLogger::Verbosity lowest = vtkLogger::VERBOSITY_ERROR;
  for (Level level : {Error, Warning, Info, Debug})
    if (levels & level) lowest = verbosityOf(level);
  vtkLogger::LogToFile(path, vtkLogger::APPEND, lowest);
  g_fileLevels = levels;
}

Logger::~Logger() { delete _output; }

unsigned Logger::getFlags() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _flags;
}

void Logger::setFlags(unsigned flags) {
  std::lock_guard<std::mutex> lock(_mutex);
  _flags = flags;
}

void Logger::setOutput(Output* output) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (output == _output) return;
  delete _output;
  _output = output;
}

void Logger::log(Level level, const std::string& message) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (g_fileLevels & level) {
    // VTK's logger stamps the line with the time, the thread and the level; the thread by the
    // name the system knows it by (Qt's and the program's threads name themselves).
    thread_local bool named = false;
    if (!named) {
      char name[16] = {};
      if (::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 && name[0]) vtkLogger::SetThreadName(name);
      named = true;
    }
    vtkLogger::Log(verbosityOf(level), "", 0, message.c_str());
  }
  if (!_output || !(_flags & level)) return;
  const char* tag = level == Error ? "Error: " : level == Warning ? "Warning: " : level == Info ? "Info: " : "Debug: ";
  _output->writeLine(tag + message);
}
