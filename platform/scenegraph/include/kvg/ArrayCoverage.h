#pragma once
// Which data sets of a drawable's data hold a named array, as the drawing takes them: the data
// sets in drawing order (a poly-data or image-data node, or those of a collection, depth first),
// the association the drawing uses (points when any data set holds the array as point data,
// else cells) and the components of the first data set holding it there. A data set lacking it
// there, or holding it with other components, is not covered: the drawing fills it in and the
// drawable's warnings name it, from this one answer.
#include <string>
#include <vector>

#include "kvg/Object.h"
#include "kvg/Ptr.h"

class vtkDataSet;

namespace kvg {

class ArrayCoverage {
 public:
  struct Member {
    vtkDataSet* data;
    std::string name;  // the data node's name (its file), empty without one
    bool covered;
  };

  // components: the number the array must have (glyph vectors 3), 0 for any; pointsOnly:
  // only point arrays count.
  ArrayCoverage(const Ptr<Object>& data, const std::string& array, int components = 0, bool pointsOnly = false);

  const std::string& array() const { return _array; }
  const std::vector<Member>& members() const { return _members; }
  // vtkDataObject::FIELD_ASSOCIATION_POINTS or FIELD_ASSOCIATION_CELLS; -1 when no data set holds
  // the array.
  int association() const { return _association; }
  int components() const { return _components; }
  size_t uncovered() const;
  // Some data sets hold the array and some do not.
  bool partial() const { return _association >= 0 && uncovered() > 0; }

  // The name of the active point vectors of the first data set that has some; empty when none has.
  static std::string activeVectors(const Ptr<Object>& data);

 private:
  std::string _array;
  std::vector<Member> _members;
  int _association = -1;
  int _components = 0;
};

}  // namespace kvg
