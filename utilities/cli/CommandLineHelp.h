#pragma once
// The help text of a command-line tool whose options a QCommandLineParser declares, so that the
// help and the options parsed cannot drift apart.
#include <QCommandLineParser>
#include <QString>

// The parser's help text with its first line begun as "<usageWord> <program> [options] ...".
// Qt asks the application object for the program's name: without one, a short-lived one with
// that name stands in (the locale it sets is put back). Any thread, before or after the
// application object.
QString commandLineHelp(const QCommandLineParser& parser, const char* program, const char* usageWord = "usage:");
