#pragma once
// The part of an interaction state that holds what the hand tools have chosen and kept: the
// interactive and kept iso values with the colour-bar position, the interactive and kept plane
// sections, and the scalar field the tools read. A value, copied whole at a buffer swap; the
// markers that show these values belong to each buffer and are rebuilt to follow them.
// Render thread (the back-buffer updater while it sets up a buffer's state).
#include <deque>
#include <string>
#include <vector>

#include "AnalysisValues.h"
#include "SimplePlaneSection.h"

struct ToolValues {
  std::string interactiveIsoField;
  double interactiveIsoValue = 0.0;
  double colorBarPosition = 0.0;  // 0..1 along the colour bar
  std::deque<kvg::IsoValue> persistentIsoValues;
  kvg::SimplePlaneSection interactivePlaneSection;
  std::vector<kvg::SimplePlaneSection> persistentPlaneSections;
  std::string scalarFieldName;

  bool operator==(const ToolValues& o) const {
    return interactiveIsoField == o.interactiveIsoField && interactiveIsoValue == o.interactiveIsoValue &&
           colorBarPosition == o.colorBarPosition && persistentIsoValues == o.persistentIsoValues &&
           interactivePlaneSection == o.interactivePlaneSection &&
           persistentPlaneSections == o.persistentPlaneSections && scalarFieldName == o.scalarFieldName;
  }
  bool operator!=(const ToolValues& o) const { return !(*this == o); }
};
