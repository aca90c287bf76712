/*
 * Reads the server's command line with QCommandLineParser into the fields of ServerOptions. The
 * options are declared once in declare, and both usage and parse use it, so the help text and the
 * parser always agree. parse overwrites a field only when its option is given, otherwise the
 * default stays. It stops at the first bad value with an error text, and fields assigned before
 * that point keep their new values. Fault rules go through FaultPlan::parseRule, so the mode names
 * in the help match the accepted ones.
 */
#include "ServerOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdlib>

#include "CommandLineHelp.h"

namespace {

// The whole text must be a number within low..high inclusive, so "65536" fails for a port and
// "80x" fails everywhere; strtol still lets a leading space or sign through, as in "+80". The
// ten-character cap refuses longer texts before conversion.
bool parseInt(const std::string& text, long low, long high, int& out) {
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (!end || *end != '\0' || v < low || v > high) return false;
  out = int(v);
  return true;
}

// The mode names joined by single spaces, in table order, for the --fault help line.
QString faultModes() {
  QStringList names;
  for (const std::string& name : FaultPlan::modeNames()) names << QString::fromStdString(name);
  return names.join(' ');
}

// Every option, declared once for the parser and its help text.
void declare(QCommandLineParser& parser) {
  // Each entry lists the name, the help text and, for options that take a value, the value's name;
  // the defaults shown here are the ServerOptions initial values.
  parser.setApplicationDescription("Stand-in simulation server: serves scenes to quonixvr over TCP.");
  parser.addOptions({
      {"host", "Numeric address to listen on (default 127.0.0.1).", "ADDRESS"},
      {"port", "Port to listen on (default 47827; 0 picks a free one).", "N"},
      {"scene", "Serve a generated scene of FRAMES frames (default 3); repeatable.", "NAME[:FRAMES]"},
      {"live", "Run as a live simulation: advance every scene one frame per interval and notify each open viewer."},
      {"frame-interval", "Interval of the live simulation (default 500).", "MS"},
      {"no-collaboration",
       "Acknowledge StartCollaborativeVRServer without starting the collaborative VR service (its connections are "
       "refused)."},
      {"journal", "Write one line per received command to FILE.", "FILE"},
      {"timeout", "Bound on each read and write of a message (default 10000).", "MS"},
      {"fault", "Inject a fault (tests); repeatable. Modes: " + faultModes() + ".", "MODE=NAME[@FROM][#TIMES]"},
      {"stall", "How long a stall fault holds its answer (default 30000).", "MS"},
      {"refusal", "The reason a refuse fault gives (default: the server refused NAME).", "TEXT"},
      {{"h", "help"}, "Print this text."},
      {"version", "Print the version."},
  });
  parser.addPositionalArgument("scene files", "Scene files whose frame sets are served as scenes.",
                               "[scene files...]");
}


}  // namespace

// A fresh parser with the same declarations; nothing is parsed.
std::string ServerOptions::usage() {
  QCommandLineParser parser;
  declare(parser);
  QString text = commandLineHelp(parser, "quonix-server", "Usage:");
  text += "\nPrints \"listening on ADDRESS:PORT\" once it accepts connections; stops cleanly on\n"
          "SIGINT or SIGTERM.\n";
  return text.toStdString();
}

bool ServerOptions::parse(const std::vector<std::string>& args, std::string& error) {
  QCommandLineParser parser;
  declare(parser);
  // QCommandLineParser::parse treats the first word as the program name, so one is put in front of
  // the arguments.
  QStringList words{"quonix-server"};
  for (const std::string& a : args) words << QString::fromStdString(a);
  if (!parser.parse(words)) {
    error = parser.errorText().toStdString();
    return false;
  }
  help = parser.isSet("help");
  version = parser.isSet("version");
  // Returns before any value is checked, so "--help --port x" succeeds.
  if (help || version) return true;

  auto value = [&](const char* name) { return parser.value(name).toStdString(); };
  if (parser.isSet("host")) host = value("host");
  if (parser.isSet("port") && !parseInt(value("port"), 0, 65535, port)) {
    error = "invalid port '" + value("port") + "' (0 to 65535)";
    return false;
  }
  // "demo:5" gives name "demo" with 5 frames, and "a:b:4" splits at the last colon into "a:b" and
  // 4. "demo:0" or "demo:x" keeps the whole text as the name with the default 3 frames, and ":5"
  // is refused for its empty name. Scenes are appended to generatedScenes, never replaced.
  for (const QString& text : parser.values("scene")) {
    const std::string v = text.toStdString();
    GeneratedScene scene;
    scene.name = v;
    size_t colon = v.rfind(':');
    int frames = 0;
    if (colon != std::string::npos && parseInt(v.substr(colon + 1), 1, 100000, frames)) {
      scene.name = v.substr(0, colon);
      scene.frames = frames;
    }
    if (scene.name.empty()) {
      error = "a generated scene needs a name";
      return false;
    }
    generatedScenes.push_back(scene);
  }
  live = parser.isSet("live");
  collaboration = !parser.isSet("no-collaboration");
  if (parser.isSet("frame-interval") && !parseInt(value("frame-interval"), 1, 3600000, frameIntervalMs)) {
    error = "invalid frame interval '" + value("frame-interval") + "'";
    return false;
  }
  if (parser.isSet("journal")) journalPath = value("journal");
  if (parser.isSet("timeout") && !parseInt(value("timeout"), 1, 3600000, timeoutMs)) {
    error = "invalid time-out '" + value("timeout") + "'";
    return false;
  }
  // Unlike the time-out, a stall time of 0 is accepted.
  if (parser.isSet("stall") && !parseInt(value("stall"), 0, 3600000, stallMs)) {
    error = "invalid stall time '" + value("stall") + "'";
    return false;
  }
  if (parser.isSet("refusal")) refusal = value("refusal");
  for (const QString& text : parser.values("fault")) {
    FaultPlan::Rule rule;
    // parseRule has already written the error text; rules parsed before the bad one stay in
    // faults.
    if (!FaultPlan::parseRule(text.toStdString(), rule, error)) return false;
    faults.push_back(rule);
  }
  for (const QString& file : parser.positionalArguments()) sceneFiles.push_back(file.toStdString());
  return true;
}
