/*
 * Builds a tool's help text from its parser, creating a temporary application object when none
 * exists, then rewrites the start of the usage line.
 */
#include "CommandLineHelp.h"

#include <QCoreApplication>

#include <clocale>
#include <string>

QString commandLineHelp(const QCommandLineParser& parser, const char* program, const char* usageWord) {
  QString text;
  if (QCoreApplication::instance()) {
    text = parser.helpText();
  } else {
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    int argc = 1;
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    {
      QCoreApplication application(argc, argv);
      text = parser.helpText();
    }
    std::setlocale(LC_ALL, locale.c_str());
  }
  const int options = text.indexOf(" [options]");
  // For "Usage: ./x [options] file", everything before " [options]" becomes "usage: tool", giving
  // "usage: tool [options] file".
  if (options >= 0) text.replace(0, options, QString("%1 %2").arg(usageWord, program));
  return text;
}
