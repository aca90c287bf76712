#pragma once
// vtkSMPTools::For and Sort, or the calling thread alone for work too small to be worth the
// worker threads: on a loaded machine waking them and waiting for the last to finish takes tens
// of milliseconds, for work of a fraction of one (see the readers' thresholds).
#include <algorithm>

#include <vtkSMPTools.h>

namespace SmallWork {

template <class F>
void forRange(bool serial, vtkIdType first, vtkIdType last, vtkIdType grain, F&& f) {
  if (!serial) {
    vtkSMPTools::For(first, last, grain, f);
  } else if (first < last) {
    f(first, last);
  }
}

template <class F>
void forRange(bool serial, vtkIdType first, vtkIdType last, F&& f) {
  if (!serial) {
    vtkSMPTools::For(first, last, f);
  } else if (first < last) {
    f(first, last);
  }
}

template <class Iterator>
void sort(bool serial, Iterator begin, Iterator end) {
  if (serial)
    std::sort(begin, end);
  else
    vtkSMPTools::Sort(begin, end);
}

}  // namespace SmallWork
