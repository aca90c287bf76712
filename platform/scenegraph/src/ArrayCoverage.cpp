/*
 * Works out which data sets of a drawable's data hold a named array. The data sets come from a
 * poly-data or image-data node, or from every such node met while traversing a collection, in
 * traversal order. The constructor fixes the association and the component count from the first
 * data set holding a matching array, searching point data first and then cell data unless only
 * points are wanted. It then marks each data set covered when it holds the array with that
 * association and count. uncovered() counts the rest, and activeVectors() names the first active
 * point vectors found.
 */
#include "kvg/ArrayCoverage.h"

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkPointData.h>

#include "kvg/CollectionNode.h"
#include "kvg/ImageDataNode.h"
#include "kvg/PolyDataNode.h"

namespace kvg {

namespace {

// Nodes that are neither poly-data nor image-data nodes are skipped, so members hold data sets
// only; an object that is not a Node gets an empty name.
void addDataSet(const Ptr<Object>& node, std::vector<ArrayCoverage::Member>& out) {
  const Node* n = node.tryCast<Node>();
  const std::string name = n ? n->getName() : std::string();
  if (const PolyDataNode* p = node.tryCast<PolyDataNode>())
    out.push_back({p->getPolyData(), name, false});
  else if (const ImageDataNode* i = node.tryCast<ImageDataNode>())
    out.push_back({i->getImageData(), name, false});
}

std::vector<ArrayCoverage::Member> dataSetsOf(const Ptr<Object>& data) {
  std::vector<ArrayCoverage::Member> members;
  if (const CollectionNode* c = data.tryCast<CollectionNode>()) {
    CollectionNode::Iterator it(*c);
    while (it.traverse()) addDataSet(it.getNode(), members);
  } else {
    addDataSet(data, members);
  }
  return members;
}

vtkDataArray* arrayOf(vtkDataSet* data, int association, const std::string& name) {
  vtkFieldData* fields = association == vtkDataObject::FIELD_ASSOCIATION_POINTS
                             ? static_cast<vtkFieldData*>(data->GetPointData())
                             : static_cast<vtkFieldData*>(data->GetCellData());
  return fields->GetArray(name.c_str());
}

}  // namespace

ArrayCoverage::ArrayCoverage(const Ptr<Object>& data, const std::string& array, int components, bool pointsOnly)
    : _array(array), _members(dataSetsOf(data)) {
  if (array.empty()) return;
  // Example: of three data sets, the first lacks "p" and the other two hold it as one-component
  // point data. The point pass finds it in the second, fixing points and 1 component, so the cell
  // pass never runs.
  for (int association : {vtkDataObject::FIELD_ASSOCIATION_POINTS, vtkDataObject::FIELD_ASSOCIATION_CELLS}) {
    if (pointsOnly && association != vtkDataObject::FIELD_ASSOCIATION_POINTS) break;
    for (const Member& m : _members) {
      vtkDataArray* a = arrayOf(m.data, association, array);
      if (a && (components == 0 || a->GetNumberOfComponents() == components)) {
        _association = association;
        _components = a->GetNumberOfComponents();
        break;
      }
    }
    if (_association >= 0) break;
  }
  if (_association < 0) return;
  for (Member& m : _members) {
    vtkDataArray* a = arrayOf(m.data, _association, array);
    // With that example, the first data set is uncovered and the other two are covered. A data set
    // holding the array with another component count also counts as uncovered.
    m.covered = a && a->GetNumberOfComponents() == _components;
  }
}

size_t ArrayCoverage::uncovered() const {
  size_t n = 0;
  for (const Member& m : _members) n += m.covered ? 0 : 1;
  return n;
}

std::string ArrayCoverage::activeVectors(const Ptr<Object>& data) {
  for (const Member& m : dataSetsOf(data))
    if (vtkDataArray* v = m.data->GetPointData()->GetVectors())
      if (v->GetName()) return v->GetName();
  return std::string();
}

}  // namespace kvg
