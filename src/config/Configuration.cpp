/*
 * Holds the process-wide settings read from config.ini in the base directory and offers typed
 * readers that fall back to a caller's default. readFile turns a file into Properties plus a
 * key-to-line map, and ConfigStore::merge takes both, so later reports can name the file and line
 * a key came from. getConfig builds and loads the single store on first use, and mergeConfigFile
 * layers further files over it, with later files replacing earlier keys. The Get* readers check
 * hasName, then the value's type, and send any mismatch through reportOnce, so each key is
 * complained about at most once.
 */
#include "Configuration.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>

#include "Platform.h"
#include "StringHelper.h"

namespace {
// The base directory with the platform's separator appended, which is the prefix of every path
// built here.
std::wstring baseWithSeparator() {
  OS::FileSystem& fs = Platform::filesystem();
  std::wstring base;
  fs.getBaseDirectory(base);
  base += fs.getPathSeparator();
  return base;
}

// Reads a hand-edited property file; a malformed line is reported with the file's path and the
// line and skipped, the rest of the file still counts.
bool readFile(const std::wstring& path, Properties& into, std::map<std::string, size_t>& keyLines) {
  const std::string displayName = StringHelper::toString(path);
  // Opened in binary mode so that the whole file, line endings included, reaches the parser
  // unchanged.
  std::ifstream in(displayName, std::ios::in | std::ios::binary);
  if (!in.is_open()) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Drops these three leading bytes when present, so the first key is not read with them attached.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::string> errors;
  // The resuming parser keeps going after a bad line and adds one message per skipped line to
  // errors, while filling keyLines with each key's line.
  Properties::fromTextResuming(text, into, errors, &keyLines);
  for (const std::string& error : errors)
    std::cerr << "Parsing config file failed: " << displayName << ", " << error << " (the line is skipped)" << std::endl;
  // True once the file was opened, even when every line was refused.
  return true;
}
}  // namespace

// Every read takes the shared lock, so it cannot interleave with a merge or a reload, which take
// the exclusive one.
bool ConfigStore::hasName(const std::string& key) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.hasName(key);
}
double ConfigStore::getReal(const std::string& key) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.getReal(key);
}
int ConfigStore::getInt(const std::string& key) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.getInt(key);
}
bool ConfigStore::getBool(const std::string& key) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.getBool(key);
}
std::string ConfigStore::getString(const std::string& key) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.getString(key);
}
bool ConfigStore::get(const std::string& key, std::vector<double>& values) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.get(key, values);
}
bool ConfigStore::get(const std::string& key, std::vector<std::string>& values) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.get(key, values);
}
// Returned by value so that the caller can keep using it after the lock is released.
Properties ConfigStore::snapshot() const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties;
}
void ConfigStore::merge(const Properties& other) {
  std::unique_lock<std::shared_mutex> lock(_mutex);
  _properties.merge(other);
}

bool ConfigStore::tryGetReal(const std::string& key, double& value) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.tryGetReal(key, value);
}
bool ConfigStore::tryGetInt(const std::string& key, int64_t& value) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.tryGetInt(key, value);
}
bool ConfigStore::tryGetBool(const std::string& key, bool& value) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.tryGetBool(key, value);
}
Properties::Type ConfigStore::typeOf(const std::string& key) const {
  std::shared_lock<std::shared_mutex> lock(_mutex);
  return _properties.typeOf(key);
}

void ConfigStore::reportWrongType(const std::string& key, const char* expected) const {
  reportOnce(key, "the value of '" + key + "' is not " + expected + "; its default is used");
}

void ConfigStore::reportOnce(const std::string& key, const std::string& text) const {
  // Keys merged without origins, for example through the plain merge, are reported against the
  // bare file name.
  std::string where = "config.ini";
  {
    std::shared_lock<std::shared_mutex> lock(_mutex);
    auto origin = _origins.find(key);
    if (origin != _origins.end()) where = origin->second.first + ", line " + std::to_string(origin->second.second);
  }
  // The reported set has its own mutex, so const readers can record a report while holding no
  // store lock.
  std::lock_guard<std::mutex> lock(_reportedMutex);
  // The set is keyed by key alone: after the first message for a key, any later one for it, of
  // whatever kind, is dropped.
  if (!_reported.insert(key).second) return;
  std::cerr << where << ": " << text << std::endl;
}

namespace {
// Edits (insertions, deletions, substitutions) from one spelling to the other, ignoring case.
size_t editDistance(const std::string& a, const std::string& b) {
  // A single row of the edit table: row[j] holds the distance from the first i letters of a to the
  // first j letters of b, and diagonal keeps the previous row's row[j-1]. Example: 'Colr' to
  // 'color' is 1, one insertion, with case ignored.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The three candidates are deletion, insertion, and match or substitution.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}
}  // namespace

void ConfigStore::reportUnknownKeys(const std::vector<std::string>& known) const {
  std::vector<std::string> names;
  {
    std::shared_lock<std::shared_mutex> lock(_mutex);
    // The names are copied under the lock; the distance search and the printing run without it.
    names = _properties.names();
  }
  for (const std::string& name : names) {
    // binary_search needs known to be sorted, as KnownConfigKeys promises; an empty list silences
    // every report.
    if (known.empty() || std::binary_search(known.begin(), known.end(), name)) continue;
    const std::string* nearest = &known.front();
    size_t best = editDistance(name, *nearest);
    for (const std::string& candidate : known) {
      const size_t distance = editDistance(name, candidate);
      // The comparison is strictly less, so among equal distances the earliest known key wins.
      if (distance < best) {
        best = distance;
        nearest = &candidate;
      }
    }
    reportOnce(name, "no setting is named '" + name + "', so it is ignored; the nearest setting is '" + *nearest + "'");
  }
}

void ConfigStore::merge(const Properties& other, const std::string& fileName,
                        const std::map<std::string, size_t>& lines) {
  std::unique_lock<std::shared_mutex> lock(_mutex);
  _properties.merge(other);
  // A later file overwrites a key's origin; keys absent from lines keep their earlier origin.
  for (const auto& entry : lines) _origins[entry.first] = {fileName, entry.second};
}

void loadConfig(ConfigStore& store) {
  const std::wstring path = baseWithSeparator() + L"config.ini";
  Properties loaded;
  std::map<std::string, size_t> lines;
  // A missing config.ini leaves the store empty, so every reader uses its default.
  if (!readFile(path, loaded, lines)) {
    std::cerr << "config.ini could not be opened" << std::endl;
    return;
  }
  store.merge(loaded, StringHelper::toString(path), lines);
}

namespace {
bool g_storeCreated = false;  // written once inside the serialised first initialisation
}

ConfigStore& getConfig() {
  // Function-local static: construction and load run once, callers arriving meanwhile wait.
  static ConfigStore* store = [] {
    // Setting the flag inside the initialiser lets reloadConfigForTesting tell whether the first
    // load has already run.
    g_storeCreated = true;
    static ConfigStore instance;
    loadConfig(instance);
    return &instance;
  }();
  return *store;
}

void reloadConfigForTesting() {
  // Before any load has run, getConfig does the loading itself, so nothing needs clearing.
  if (!g_storeCreated) {
    getConfig();  // the first call loads
    return;
  }
  ConfigStore& store = getConfig();
  {
    // Values, origins and the once-only set are all emptied, so reports can appear again for the
    // newly loaded files.
    std::unique_lock<std::shared_mutex> lock(store._mutex);
    store._properties.clear();
    store._origins.clear();
  }
  {
    std::lock_guard<std::mutex> lock(store._reportedMutex);
    store._reported.clear();
  }
  loadConfig(store);
}

bool mergeConfigFile(const std::string& fileName) {
  Properties extra;
  std::map<std::string, size_t> lines;
  // The file name is narrow UTF-8; widen it properly rather than byte by byte.
  const std::wstring path = baseWithSeparator() + StringHelper::toWString(fileName);
  if (!readFile(path, extra, lines)) return false;
  getConfig().merge(extra, StringHelper::toString(path), lines);
  return true;
}

std::string getVRAssetsDir() {
  OS::FileSystem& fs = Platform::filesystem();
  std::wstring dir = baseWithSeparator() + L"vrassets";
  dir += fs.getPathSeparator();
  return StringHelper::toString(dir);
}

std::array<double, 3> GetConfigVector3(const std::string& key, const double defaults[3]) {
  std::array<double, 3> result{defaults[0], defaults[1], defaults[2]};
  // An empty default list means an absent or wrongly typed key gives no values, which leaves the
  // defaults untouched.
  const std::vector<double> values = GetConfigList(key, {});
  // Example: defaults (0, 0.1, 0) and a list of 2 and 3 give (2, 3, 0); a list of five values uses
  // only its first three.
  for (size_t i = 0; i < values.size() && i < 3; ++i) result[i] = values[i];
  // A colour or place of one, two or more than three numbers is most likely a typing slip: what
  // is made of it is said.
  if (!values.empty() && values.size() != 3) {
    std::ostringstream text;
    text << "'" << key << "' holds " << values.size() << (values.size() == 1 ? " number" : " numbers")
         << " where three belong; (" << result[0] << ", " << result[1] << ", " << result[2] << ") is used"
         << (values.size() < 3 ? ", the rest from its default" : ", the numbers after the third ignored");
    getConfig().reportOnce(key, text.str());
  }
  return result;
}

std::array<double, 3> GetConfigVector3(const std::string& key, const std::array<double, 3>& defaults) {
  return GetConfigVector3(key, defaults.data());
}

double GetConfigReal(const std::string& key, double defaultValue) {
  ConfigStore& config = getConfig();
  double value = 0;
  // An absent key returns the default silently; only a present key of the wrong type is reported.
  if (!config.hasName(key)) return defaultValue;
  if (config.tryGetReal(key, value)) return value;
  config.reportWrongType(key, "a number");
  return defaultValue;
}

int GetConfigInt(const std::string& key, int defaultValue) {
  ConfigStore& config = getConfig();
  int64_t value = 0;
  if (!config.hasName(key)) return defaultValue;
  if (!config.tryGetInt(key, value)) {
    config.reportWrongType(key, "a number");
    return defaultValue;
  }
  // Out-of-range values saturate: 3000000000 reads as 2147483647 with a 32-bit int.
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

bool GetConfigBool(const std::string& key, bool defaultValue) {
  ConfigStore& config = getConfig();
  bool value = false;
  if (!config.hasName(key)) return defaultValue;
  if (config.tryGetBool(key, value)) return value;
  config.reportWrongType(key, "true or false");
  return defaultValue;
}

std::string getConfigString(const std::string& key, const std::string& defaultValue) {
  ConfigStore& config = getConfig();
  if (!config.hasName(key)) return defaultValue;
  // A single value of any scalar type comes back in its string form; lists and nested blocks are
  // refused.
  switch (config.typeOf(key)) {
    case Properties::Type::RealList:
    case Properties::Type::StringList:
    case Properties::Type::Nested:
      config.reportWrongType(key, "a single value");
      return defaultValue;
    default:
      return config.getString(key);
  }
}

// A key given as one number where a list belongs is still one number, not a list: it reads as
// absent like any other value of the wrong type.
std::vector<double> GetConfigList(const std::string& key, const std::vector<double>& defaultValue) {
  ConfigStore& config = getConfig();
  std::vector<double> values;
  if (!config.hasName(key)) return defaultValue;
  const Properties::Type type = config.typeOf(key);
  // A StringList may still fail to convert to numbers; get then returns false and the key is
  // reported.
  if ((type == Properties::Type::RealList || type == Properties::Type::StringList) && config.get(key, values))
    return values;
  config.reportWrongType(key, "a list of numbers");
  return defaultValue;
}

double GetConfigRealClamped(const std::string& key, double defaultValue, double low, double high) {
  double value = GetConfigReal(key, defaultValue);
  // NaN fails both comparisons below, so it is replaced first. Example: low 0.01, high 10 and a
  // value of 0 give 0.01; the default goes through the same clamp.
  if (std::isnan(value)) value = defaultValue;
  return value < low ? low : value > high ? high : value;
}

double GetConfigFinite(const std::string& key, double defaultValue, bool positive) {
  const double value = GetConfigReal(key, defaultValue);
  // Example: with positive set, a value of 0, -1 or infinity gives the default. A key
  // GetConfigReal already reported is not reported twice, because reports are once per key.
  if (std::isfinite(value) && (!positive || value > 0.0)) return value;
  getConfig().reportWrongType(key, positive ? "a positive number" : "a finite number");
  return defaultValue;
}

std::array<double, 3> GetConfigVector3Finite(const std::string& key, const std::array<double, 3>& defaults) {
  const std::array<double, 3> value = GetConfigVector3(key, defaults);
  // An infinity or NaN in any component discards all three values, not just that one.
  if (std::all_of(value.begin(), value.end(), [](double v) { return std::isfinite(v); })) return value;
  getConfig().reportWrongType(key, "a list of finite numbers");
  return defaults;
}

int GetConfigPositiveInt(const std::string& key, int defaultValue) {
  const int value = GetConfigInt(key, defaultValue);
  // Zero and negatives, including a value saturated to the int minimum, fall back to the default.
  if (value >= 1) return value;
  getConfig().reportWrongType(key, "a positive whole number");
  return defaultValue;
}

void ReportUnknownConfigKeys() { getConfig().reportUnknownKeys(KnownConfigKeys()); }

int GetConfigIntClamped(const std::string& key, int defaultValue, int low, int high) {
  int value = GetConfigInt(key, defaultValue);
  // Clamping here is silent, unlike the positive and finite readers.
  return value < low ? low : value > high ? high : value;
}
