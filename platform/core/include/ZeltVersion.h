#pragma once
// The product's version record.
#include <string>

class ZeltVersion {
 public:
  static ZeltVersion& getSingleton();
  static const std::string _presentationVersion;  // e.g. "1.0"
  static const std::string _releaseNumber;        // e.g. "1.0.0"
  bool isDevelopmentVersion() const;
  // What a program's --version prints: its name, the release number and whether this is a
  // development version, e.g. "quonixvr 1.0.0 (development version)".
  std::string versionLine(const std::string& program) const;

 private:
  ZeltVersion() = default;
};
