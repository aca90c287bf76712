/*
 * Drives the VR part widgets from controller input. A hand's ray picks a part, the server is asked
 * to highlight it, and the widget follows the controller through interactor events (selected, drag
 * start, drag, end, frame, delete, sync, query) that carry the manager's WidgetState both ways.
 * Delete and clone commands go out through the command handler; a clone of a plane section also
 * gets a PlaneProxy disc at once. The back-buffer updater fills the pick candidates and part names
 * (collectPartProps), and syncFrom carries state and discs between buffers. Server refusals read
 * in updateInteractive bring a deleted or moved part's widget back, or remove a disc.
 */
#include "VRWidgetManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>

#include <vtkCylinderSource.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include "Configuration.h"
#include "ControllerInput.h"
#include "FreezablePipeline.h"
#include "OpenVRActor.h"
#include "Properties.h"
#include "SceneViewSettings.h"
#include "SelectTool.h"
#include "ServerConnection.h"
#include "ToolGeometry.h"
#include "ToolSet.h"
#include "VRWidgetCommandHandler.h"
#include "kvg/DrawableProp.h"
#include "kvg/DrawableScene.h"
#include "kvg/PartBatchProp.h"
#include "kvg/SceneCanvasRenderer.h"

namespace {

// Rows are indexed by the part type's value, columns by geometry row; a null key leaves that
// geometry row out of the clone command.
const char* const kGeometryKeys[5][3] = {{nullptr, nullptr, nullptr},
                                         {"Position", nullptr, nullptr},
                                         {"Point1", "Point2", nullptr},
                                         {"Origin", "Orientation", nullptr},
                                         {"Point1", "Point2", "Origin"}};

std::vector<double> vector3(const double v[3]) { return std::vector<double>(v, v + 3); }

// The part a picked prop stands for: a drawable's name as the server sent it, colons and all;
// a part widget's piece is named "<part>:<piece>".
std::string partNameOf(vtkProp* prop) {
  auto* drawable = kvg::DrawableProp::SafeDownCast(prop);
  if (!drawable) return std::string();
  const std::string& name = drawable->GetDrawableName();
  // Only the text after the last colon is cut: "Plane:3:handle" gives "Plane:3"; a name without a
  // colon stays whole, since rfind gives npos.
  if (drawable->GetDrawableClassName() == "PartWidget") return name.substr(0, name.rfind(':'));
  return name;
}

// The visible drawable props (batched parts' members included) whose drawable name contains the
// text.
void addMatchingDrawableProps(const std::vector<kvg::DrawableProp*>& drawables, vtkPropCollection* out,
                              const std::string& text) {
  // Matching is by substring and only props with visibility exactly 1 count.
  for (kvg::DrawableProp* drawable : drawables)
    if (drawable->GetVisibility() == 1 && drawable->GetDrawableName().find(text) != std::string::npos)
      out->AddItem(drawable);
}

// Takes the prop out of every renderer that shows it.
void removeFromRenderers(vtkProp* prop) {
  // Renderers are gathered first because removing the prop changes the consumer list that the loop
  // indexes.
  std::vector<vtkRenderer*> renderers;
  for (int i = 0; i < prop->GetNumberOfConsumers(); ++i)
    if (auto* renderer = vtkRenderer::SafeDownCast(prop->GetConsumer(i))) renderers.push_back(renderer);
  for (vtkRenderer* renderer : renderers) renderer->RemoveViewProp(prop);
}

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace

// ---- plane proxy ----

VRWidgetManager::PlaneProxy::PlaneProxy()
    : cylinder(vtkCylinderSource::New()),
      actor(OpenVRActor::New()),
      mapper(vtkPolyDataMapper::New()),
      transform(vtkTransform::New()) {}

// Releases the four objects made with New in the constructor; callers take the actor out of its
// renderer before dropping a proxy.
VRWidgetManager::PlaneProxy::~PlaneProxy() {
  transform->Delete();
  transform = nullptr;
  mapper->Delete();
  mapper = nullptr;
  actor->Delete();
  actor = nullptr;
  cylinder->Delete();
  cylinder = nullptr;
}

// Thread of the manager's buffer.
void VRWidgetManager::PlaneProxy::setup(const double o[16], const double p[3], const double n[3], double s,
                                        vtkRenderer* renderer, const SceneViewSettings& settings) {
  // Kept so that updateTransform and a later syncFrom copy can rebuild the disc.
  std::memcpy(orientation, o, sizeof(orientation));
  std::memcpy(position, p, sizeof(position));
  std::memcpy(normal, n, sizeof(normal));
  // A flat disc of diameter 1; updateTransform scales it to the configured size.
  cylinder->SetResolution(100);
  cylinder->SetRadius(0.5);
  cylinder->SetHeight(0.0);
  mapper->SetInputConnection(cylinder->GetOutputPort());
  {
    // The render thread's pipelines are frozen; this one must run once.
    RestoreThreadFlag unfrozen(false);
    mapper->Update();
  }
  actor->SetMapper(mapper);
  const std::array<double, 3> color = GetConfigVector3("widgetHighlightColor", std::array<double, 3>{0.79, 0.14, 0.57});
  actor->GetProperty()->SetColor(color[0], color[1], color[2]);
  transform->Update();
  actor->SetUserMatrix(transform->GetMatrix());
  if (renderer) renderer->AddActor(actor);
  // The first placement, with the given scale.
  updateTransform(s, settings);
}

// Thread of the manager's buffer.
void VRWidgetManager::PlaneProxy::updateTransform(double s, const SceneViewSettings& settings) {
  // Stored so syncFrom can hand it to the copy.
  scale = s;
  double n[3] = {normal[0], normal[1], normal[2]};
  // Snapping: the axis of the largest component (z wins a tie, then x); the angle is taken of
  // the unit normal, so a normal of any length snaps alike.
  int k = 2;
  // Examples: n=(1,1,0) gives k=0, since x ties y and beats z; n=(0,1,1) gives k=2, since z wins
  // the tie; n=(1,2,0) gives k=1.
  if (std::fabs(n[0]) > std::fabs(n[2]) && std::fabs(n[0]) >= std::fabs(n[1])) k = 0;
  else if (std::fabs(n[1]) > std::fabs(n[2]) && std::fabs(n[1]) > std::fabs(n[0])) k = 1;
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0.0) {
    // Clamped because rounding can push the ratio just past ±1, where acos has no value.
    const double c = std::max(-1.0, std::min(1.0, n[k] / length));
    const double angle = std::acos(c) * 180.0 / M_PI;
    // With snappingAngle 10, n=(0.1,0,1) has length 1.005 and an angle of about 5.7°, so it
    // becomes (0,0,1.005); the second test catches normals pointing the other way along the axis.
    if (angle < settings.snappingAngle || angle > 180.0 - settings.snappingAngle) {
      // The snapped normal keeps its length and its side of the axis.
      const double v = std::copysign(length, n[k]);
      n[0] = n[1] = n[2] = 0.0;
      n[k] = v;
    }
  }
  double forward[4];
  const double axis[4] = {0.0, 0.0, 1.0, 0.0};
  // w=0 keeps the orientation's translation out: forward is its z axis.
  vtkMatrix4x4::MultiplyPoint(orientation, axis, forward);
  double a[3], b[3], unit[3] = {n[0], n[1], n[2]};
  Normalize3(unit);
  // a is perpendicular to both the normal and the controller's forward axis.
  cross(unit, forward, a);
  // A disc turned by the forward axis alone would shrink to a line when the user faces the
  // section, as one does when placing a copy ahead: it keeps its full size, and facing the
  // section any axis in its plane will do.
  if (Normalize3(a) < 1e-6) {
    // The coordinate axis least aligned with the normal; for unit=(0,0,1), least stays 0 on the
    // tie, other is (1,0,0) and a becomes (0,1,0).
    int least = 0;
    for (int i = 1; i < 3; ++i)
      if (std::fabs(unit[i]) < std::fabs(unit[least])) least = i;
    const double other[3] = {least == 0 ? 1.0 : 0.0, least == 1 ? 1.0 : 0.0, least == 2 ? 1.0 : 0.0};
    cross(unit, other, a);
    Normalize3(a);
  }
  // a, unit and b are orthonormal after this.
  cross(a, unit, b);
  Normalize3(b);
  double r[16];
  identityMatrix4x4(r);
  // The cylinder's axis runs along y, so putting the unit normal in the y column turns the disc's
  // face to the normal.
  for (int row = 0; row < 3; ++row) {
    r[row * 4 + 0] = a[row];
    r[row * 4 + 1] = unit[row];
    r[row * 4 + 2] = b[row];
  }
  // With planeProxySize 0.2 and scale 2 the disc is 0.4 across.
  const double size = GetConfigReal("planeProxySize", 0.2) * scale;
  transform->Identity();
  // Under the transform's default pre-multiplication, points are scaled first, then turned, then
  // moved to the position.
  transform->Translate(position);
  transform->Concatenate(r);
  transform->Scale(size, size, size);
  transform->Update();
  actor->SetUserMatrix(transform->GetMatrix());
  transform->GetMatrix()->Modified();
}

// ---- manager ----

VRWidgetManager::VRWidgetManager() : _partProps(vtkPropCollection::New()), _surfaceProps(vtkPropCollection::New()) {
  _state.clear();
}

VRWidgetManager::~VRWidgetManager() {
  _partProps->Delete();
  _surfaceProps->Delete();
}

// Copies the widget state and selection bookkeeping only; handler, interactor, scene name, pick
// collections, part names and plane proxies stay this manager's own (syncFrom carries the
// proxies).
VRWidgetManager& VRWidgetManager::operator=(const VRWidgetManager& other) {
  if (&other == this) return *this;
  _state = other._state;
  _selectedPart = other._selectedPart;
  _updateCounter = other._updateCounter;
  _activeHand = other._activeHand;
  _deleteHand = other._deleteHand;
  _deleteLatch = other._deleteLatch;
  // The server holds one highlight for the program, not one per buffer: asked once per pick.
  _selectionHighlighted = other._selectionHighlighted;
  _deletedParts = other._deletedParts;
  _deletingPart = other._deletingPart;
  _deletingState = other._deletingState;
  _movingPart = other._movingPart;
  _movingState = other._movingState;
  _refusalMessage = other._refusalMessage;
  return *this;
}

void VRWidgetManager::initialize(VRWidgetCommandHandler* handler, const std::string& sceneName,
                                 vtkRenderWindowInteractor* interactor) {
  _handler = handler;
  _sceneName = sceneName;
  _interactor = interactor;
  _interactiveUpdateIssued = false;
  _state.reset();
  _deletedParts.clear();
  _deletingPart.clear();
  _movingPart.clear();
  _refusalMessage.clear();
  _partTypes.clear();
  // Each type's name is searched for as a substring of part and drawable names by partTypeOf and
  // collectPartProps.
  _partTypes = {{None, "None"}, {PointPart, "PointPart"}, {LinePart, "LinePart"}, {PlaneSection, "PlaneSection"},
                {PlaneProbePart, "PlaneProbePart"}};
}

// Example: "PlaneSection:2" gives PlaneSection; a name holding no type's name gives None.
int VRWidgetManager::partTypeOf(const std::string& name) const {
  for (const auto& entry : _partTypes)
    if (name.find(entry.second) != std::string::npos) return entry.first;
  return None;
}

void VRWidgetManager::notImplemented(int type, const std::string& part) const {
  auto it = _partTypes.find(type);
  std::cout << (it == _partTypes.end() ? std::string() : it->second) << " not implemented for part " << part
            << std::endl;
}

bool VRWidgetManager::fire(unsigned long id, WidgetEvent& event) {
  if (!_interactor) return false;
  // InvokeEvent answers nonzero when an observer aborted the event, which here means a widget
  // handled it.
  return _interactor->InvokeEvent(id, &event) != 0;
}

bool VRWidgetManager::fireWithState(unsigned long id, WidgetEvent& event) {
  if (!_interactor) return false;
  // The widget reads the manager's state from the event; only when it handles the event is its
  // changed state taken back.
  event.state = _state;
  const bool aborted = fire(id, event);
  if (aborted) _state = event.state;
  return aborted;
}

std::string VRWidgetManager::queryActivePart() {
  WidgetEvent query;
  fire(WidgetQueryEvent, query);
  // Whatever widgetPart the widget wrote into the query event.
  return query.state.widgetPart;
}

VRWidgetManager::HandRay VRWidgetManager::handRay(const ControllerInput& input, const ToolSet& tools, int hand,
                                                  const double modelMatrix[16]) {
  HandRay ray;
  // Tip, laser direction and controller rotation, all in the model's frame.
  computeToolTipPosition(input, modelMatrix, hand, ray.tip);
  computeDirectionInFrame(input, modelMatrix, tools.getLaserDirection(), ray.direction);
  computeRotationInFrame(input, modelMatrix, ray.orientation);
  return ray;
}

void VRWidgetManager::buildEvent(WidgetEvent& e, const ControllerInput& input, const ToolSet& tools, int hand,
                                 const double modelMatrix[16], double factorA, double factorB) {
  e.reset();
  const HandRay ray = handRay(input, tools, hand, modelMatrix);
  std::memcpy(e.tip, ray.tip, sizeof(e.tip));
  std::memcpy(e.direction, ray.direction, sizeof(e.direction));
  e.factorA = factorA;
  e.factorB = factorB;
  e.interactive = 0;
  // With frequency 3 the event is interactive only once the counter reaches 3, the queue is empty
  // and no interactive update went out since the last syncFrom; frequency 0 never marks one.
  const int frequency = GetConfigInt("widgetUpdateFrequency", 1);
  if (_handler && frequency != 0 && frequency <= _updateCounter && !_handler->hasPending() &&
      !_interactiveUpdateIssued) {
    // The setting makes every part type interactive; otherwise all but plane sections are.
    if (GetConfigBool("useInteractiveUpdatesForPlaneWidgets", false)) e.interactive = 1;
    else e.interactive = partTypeOf(queryActivePart()) != PlaneSection ? 1 : 0;
  }
  std::memcpy(e.controllerPose, input.pose, sizeof(e.controllerPose));
  std::memcpy(e.modelRotation, modelMatrix, sizeof(e.modelRotation));
  // Elements 3, 7 and 11 of the row-major matrix hold the translation, so only rotation and scale
  // remain.
  e.modelRotation[3] = e.modelRotation[7] = e.modelRotation[11] = 0.0;
  e.laserAngle = GetConfigReal("laserAngle", 20.0);
  e.lockRotationAngle = GetConfigReal("lockRotationAngle", -45.0);
}

// Render thread.
void VRWidgetManager::update(kvg::DrawableScene& scene, int hand, const ControllerInput inputs[2], ToolSet tools[2],
                             const double modelMatrix[16], double laserLength, double modelScale, double sceneScale) {
  if (!_interactor) {
    std::cerr << "Error: vtkRenderWindowInteractor is nullptr" << std::endl;
    return;
  }
  // Any non-zero hand counts as hand 1.
  hand = hand == 0 ? 0 : 1;
  // During a drag of the selected part no picking is done, so the selection cannot change under
  // the user's hand.
  if (_selectedPart.empty() || !isInteracting()) {
    const HandRay ray = handRay(inputs[hand], tools[hand], hand, modelMatrix);
    handleController(scene, ray.tip, ray.direction, laserLength, modelScale, sceneScale, _partProps);
    if (_selectedPart.empty()) return;
  }
  // The widget shows another part than the one selected: nothing is driven until they agree.
  if (queryActivePart() != _selectedPart) return;
  _activeHand = hand;
  const std::array<double, 3> normal = GetConfigVector3("widgetDefaultColor", std::array<double, 3>{0.39, 0.1, 0.37});
  tools[hand].setLaserColor(normal.data());
  tools[hand].setLaser2Visible(true);
  tools[hand].setLaser2Offset(GetConfigReal("minWidgetOffset", 0.1));
  WidgetEvent event;
  buildEvent(event, inputs[hand], tools[hand], hand, modelMatrix, modelScale, sceneScale);
  fireWithState(WidgetSelectedEvent, event);
  // Releasing the trigger ends the interaction and restarts the update count.
  if (!inputs[hand].triggerHeld) {
    WidgetEvent end(event);
    fireWithState(WidgetEndEvent, end);
    _updateCounter = 0;
  } else if (isInteracting()) {
    const std::array<double, 3> highlight =
        GetConfigVector3("widgetHighlightColor", std::array<double, 3>{0.79, 0.14, 0.57});
    tools[hand].setLaserColor(highlight.data());
    // An interactive drag resets the count to 1 and blocks further interactive updates until
    // syncFrom; other drags count up toward the frequency, e.g. with frequency 2 the drag after
    // the start sends one.
    if (fireWithState(WidgetDragEvent, event) && event.interactive) {
      _interactiveUpdateIssued = true;
      _updateCounter = 1;
    } else {
      _updateCounter += 1;
    }
  } else if (fireWithState(WidgetDragStartEvent, event)) {
    _updateCounter = 1;
    // Where the part is before the drag: the widget goes back there when the server refuses
    // the move.
    _movingPart = _selectedPart;
    _movingState = _state;
  }
}

// Render thread.
int VRWidgetManager::handleController(kvg::DrawableScene& scene, const double tip[3], const double direction[3],
                                      double pickLength, double modelScale, double sceneScale,
                                      vtkPropCollection* candidates) {
  double hitDistance = 0.0;
  std::string picked =
      pickRay(scene, tip, direction, pickLength * modelScale, modelScale * sceneScale, candidates, hitDistance);
  // A part whose deletion is under way cannot be picked.
  if (_deletedParts.count(picked)) picked.clear();
  double widgetDistance = 0.0;
  // When the ray meets the selected widget's box no farther than the picked surface, the widget
  // keeps the ray and the selection stays.
  if (!_selectedPart.empty() && intersectPlaneWidget(tip, direction, widgetDistance) &&
      widgetDistance <= hitDistance)
    return 0;
  // Pointing at nothing ends the widget's interaction.
  if (picked.empty()) {
    WidgetEvent event;
    fireWithState(WidgetEndEvent, event);
    _updateCounter = 0;
  }
  // 1 when a new highlight was queued.
  return handlePartSelection(picked) ? 1 : 0;
}

std::string VRWidgetManager::pickRay(kvg::DrawableScene& scene, const double tip[3], const double direction[3],
                                     double length, double toleranceFactor, vtkPropCollection* candidates,
                                     double& hitDistance) {
  kvg::SceneCanvasRenderer* model = scene.hasModelRenderer();
  if (!model) return std::string();
  // E.g. modelScale 2 and sceneScale 1.5 give 0.005 × 3 = 0.015.
  const double tolerance = GetConfigReal("pickingTolerance", 0.005) * toleranceFactor;
  // Part picks use the picker indexed in collectPartProps; other collections go through
  // SelectTool.
  if (candidates == _partProps) return partNameOf(_partPicker.pick(tip, direction, length, tolerance, hitDistance));
  kvg::SelectTool select(scene);
  select.pickRay3D(model, tip, direction, length, hitDistance, tolerance, candidates);
  return partNameOf(select.getPickedProp());
}

bool VRWidgetManager::intersectPlaneWidget(const double tip[3], const double direction[3], double& distance) const {
  const double o4[4] = {tip[0], tip[1], tip[2], 1.0};
  const double d4[4] = {direction[0], direction[1], direction[2], 0.0};
  double o[4], d[4];
  // The ray is turned into the box's frame: w=1 for the tip, w=0 for the direction.
  vtkMatrix4x4::MultiplyPoint(_state.widgetRotation, o4, o);
  vtkMatrix4x4::MultiplyPoint(_state.widgetRotation, d4, d);
  double enter = -INFINITY, leave = INFINITY;
  for (int i = 0; i < 3; ++i) {
    // A zero direction component gives ±infinity here, which leaves the slab test correct unless
    // the tip lies on that bound.
    double t0 = (_state.widgetBounds[2 * i] - o[i]) / d[i];
    double t1 = (_state.widgetBounds[2 * i + 1] - o[i]) / d[i];
    if (std::isnan(t0) || std::isnan(t1)) return false;  // parallel and on a bound
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  // The slabs do not overlap: the ray misses the box.
  if (enter > leave) return false;
  // The entry point when it lies ahead of the tip, else the exit point, as when the tip is inside
  // the box.
  const double t = enter >= 0.0 ? enter : leave;
  double back[16], point[4];
  vtkMatrix4x4::Transpose(_state.widgetRotation, back);
  const double local[4] = {o[0] + d[0] * t, o[1] + d[1] * t, o[2] + d[2] * t, 1.0};
  vtkMatrix4x4::MultiplyPoint(back, local, point);
  // The distance is measured along the direction's largest component, chosen with the same tie
  // rule as the disc's snapping.
  int k = 2;
  if (std::fabs(direction[0]) > std::fabs(direction[2]) && std::fabs(direction[0]) >= std::fabs(direction[1])) k = 0;
  else if (std::fabs(direction[1]) > std::fabs(direction[2]) && std::fabs(direction[1]) > std::fabs(direction[0]))
    k = 1;
  if (direction[k] == 0.0) return false;
  distance = (point[k] - tip[k]) / direction[k];
  // A box behind the tip does not count.
  return distance >= 0.0;
}

bool VRWidgetManager::handlePartSelection(const std::string& name) {
  // Already selected and highlighted: nothing to ask for.
  if (name == _selectedPart && _selectionHighlighted) return false;
  // The widget already shows this part.
  if (queryActivePart() == name) return false;
  // When the highlight could not be queued, the selection stays as it was and a later pick tries
  // again.
  if (!sendHighlightParts(name)) return false;
  // Another highlight asked for: a refused deletion no longer brings its part back selected.
  _deletingPart.clear();
  _selectedPart = name;
  _selectionHighlighted = true;
  return true;
}

bool VRWidgetManager::sendHighlightParts(const std::string& name) {
  if (!_handler) return false;
  ServerCommand command;
  command.command = "HighlightParts";
  command.arguments.set("Scene", _sceneName, Properties::Replace);
  command.arguments.set("Parts", std::vector<std::string>{name}, Properties::Replace);
  command.arguments.set("CaptionsEnabled", false, Properties::Replace);
  command.arguments.set("HighlightingEnabled", true, Properties::Replace);
  command.arguments.set("MaximumCaptions", 0, Properties::Replace);
  // Queued only onto an empty queue, so highlight requests do not pile up while commands are
  // pending.
  return _handler->pushIfEmpty(command);
}

// Render thread.
void VRWidgetManager::refreshWidgets(int) {
  WidgetEvent event;
  fireWithState(WidgetEndEvent, event);
  _updateCounter = 0;
  // The empty name asks the server to highlight nothing.
  if (!_selectedPart.empty()) handlePartSelection("");
}

// Render thread.
void VRWidgetManager::updateInteractive(const ControllerInput inputs[2], ToolSet tools[2],
                                        const double modelMatrix[16], double modelScale, double sceneScale) {
  const int hand = _activeHand == 0 ? 0 : 1;
  // All refusals since the last call are handled here; _refusalMessage keeps the last one's words.
  if (_handler)
    for (const VRWidgetCommandHandler::Refusal& refusal : _handler->takeRefusals()) {
      _refusalMessage = "The server refused " + refusal.command + ": " + refusal.reason;
      // A refused plane-section clone loses its disc.
      if (refusal.command == "ClonePlaneSection") {
        dropPlaneProxyAt(refusal.arguments);
        continue;
      }
      if (refusal.part.empty()) continue;
      if (refusal.command == "NotifyZeltSceneGraphNode" || refusal.command == "QueueNotifyZeltSceneGraphNode") {
        // The part stayed where it was: once the drag is over, its widget goes back there (the
        // server sends no scene for a move it did not make).
        if (refusal.part != _movingPart || isInteracting() || queryActivePart() != _movingPart) continue;
        // The state from before the drag, which the selected event hands to the widget so it moves
        // back.
        _state = _movingState;
        WidgetEvent restore;
        buildEvent(restore, inputs[hand], tools[hand], hand, modelMatrix, modelScale, sceneScale);
        fireWithState(WidgetSelectedEvent, restore);
        continue;
      }
      // The part is still there: it may be picked again.
      _deletedParts.erase(refusal.part);
      if (refusal.part != _deletingPart) continue;
      _deletingPart.clear();
      // Nothing picked since (the server still highlights the part for this program): the
      // widget comes back at once, as the manager held it before the deletion, not only with
      // the server's next scene.
      if (!_selectedPart.empty() || isInteracting()) continue;
      // The state saved in deletePart, from before the delete event.
      _state = _deletingState;
      _selectedPart = refusal.part;
      _selectionHighlighted = true;
      WidgetEvent restore;
      buildEvent(restore, inputs[hand], tools[hand], hand, modelMatrix, modelScale, sceneScale);
      fireWithState(WidgetSelectedEvent, restore);
    }
  WidgetEvent event;
  buildEvent(event, inputs[hand], tools[hand], hand, modelMatrix, modelScale, sceneScale);
  fireWithState(WidgetFrameEvent, event);
  // The latch holds while the delete hand keeps the pad or stick pushed west, so one press deletes
  // only one part.
  if (_deleteLatch) {
    const ControllerInput& in = inputs[_deleteHand == 0 ? 0 : 1];
    if (!(in.padHeld || in.stickDeflected) || in.direction != DirectionWest) _deleteLatch = false;
  }
}

// Render thread: the copy will not come, nor its section; its disc goes.
void VRWidgetManager::dropPlaneProxyAt(const Properties& clone) {
  std::vector<double> origin;
  if (!clone.get("Origin", origin) || origin.size() != 3) return;
  // The disc stands 5 mm (times the model scale) back from the copy's origin.
  size_t nearest = _planeProxies.size();
  double best = 0.0;
  for (size_t i = 0; i < _planeProxies.size(); ++i) {
    const PlaneProxy* proxy = _planeProxies[i].get();
    if (!proxy) continue;
    double d = 0.0;
    for (int k = 0; k < 3; ++k) d += (proxy->position[k] - origin[k]) * (proxy->position[k] - origin[k]);
    d = std::sqrt(d);
    // A disc stands 0.005 × scale back from the origin; the threshold 0.01 × max(scale, 1) is
    // twice that, e.g. 0.02 against 0.01 for scale 2. The nearest match wins.
    if (d <= 0.01 * std::max(proxy->scale, 1.0) && (nearest == _planeProxies.size() || d < best)) {
      nearest = i;
      best = d;
    }
  }
  if (nearest == _planeProxies.size()) return;
  // The actor leaves its renderers before the proxy is dropped.
  removeFromRenderers(_planeProxies[nearest].get()->actor);
  _planeProxies.erase(_planeProxies.begin() + std::ptrdiff_t(nearest));
}

// Render thread.
bool VRWidgetManager::handleTool(kvg::DrawableScene& scene, int hand, const ControllerInput inputs[2],
                                 ToolSet tools[2], const double modelMatrix[16], double, double modelScale,
                                 double sceneScale, vtkRenderer* renderer, const SceneViewSettings& settings) {
  // With nothing selected the answer is the delete latch, so a held delete press still counts as
  // handled.
  if (partTypeOf(_selectedPart) == None) return _deleteLatch;
  const int active = _activeHand == 0 ? 0 : 1;
  WidgetEvent event;
  buildEvent(event, inputs[active], tools[active], active, modelMatrix, modelScale, sceneScale);
  fireWithState(WidgetSelectedEvent, event);
  const ControllerInput& pressed = inputs[hand == 0 ? 0 : 1];
  // Without a direction press, the input is still taken as handled by the widget.
  if (!pressed.directionPressed) return true;
  const HandRay ray = handRay(inputs[active], tools[active], active, modelMatrix);
  // West deletes the part, South clones it ahead of the controller, East clones it where its
  // widget is (offset 0), North clones it where the laser meets a surface.
  switch (pressed.direction) {
    case DirectionWest:
      if (deletePart()) _deleteHand = hand;
      break;
    case DirectionSouth:
      cloneAtController(ray, modelScale, renderer, settings);
      break;
    case DirectionEast: {
      Geometry geometry;
      placePartAt(geometry, _state.widgetPosition, ray.direction, 0.0);
      clonePart(geometry, ray.orientation, modelScale, renderer, settings, ray.direction);
      break;
    }
    case DirectionNorth:
      cloneAtLaserHit(scene, ray, GetConfigReal("defaultLaserLength", 10.0), modelScale, sceneScale, renderer,
                      settings);
      break;
    default:
      break;
  }
  return true;
}

bool VRWidgetManager::deletePart() {
  if (!_handler || _selectedPart.empty()) return false;
  // Only the part the user sees selected: without its widget the name may stand for a part
  // that left the scene, or for another one that took its name.
  if (queryActivePart() != _selectedPart) return false;
  // Saved before the delete event changes the state, for updateInteractive to restore on a
  // refusal.
  const WidgetState before = _state;
  WidgetEvent event;
  fireWithState(WidgetDeleteEvent, event);
  ServerCommand command;
  const int type = partTypeOf(_selectedPart);
  // Point, line and probe parts share one delete command.
  if (type == PointPart || type == LinePart || type == PlaneProbePart) command.command = "DeletePointPart";
  else if (type == PlaneSection) command.command = "DeletePlaneSection";
  else {
    notImplemented(type, _selectedPart);
    return false;
  }
  command.arguments.set("Part", _selectedPart, Properties::Replace);
  command.arguments.set("Scene", _sceneName, Properties::Replace);
  _handler->push(command);
  _deletingPart = _selectedPart;
  _deletingState = before;
  // Kept out of picking until the server refuses the deletion.
  _deletedParts.insert(_selectedPart);
  _selectedPart.clear();
  _deleteLatch = true;
  return true;
}

void VRWidgetManager::placePartAt(Geometry g, const double point[3], const double direction[3], double offset) {
  // While dragging, the geometry the user is moving; otherwise the committed one.
  const double(*from)[3] = isInteracting() ? _state.interactiveGeometry : _state.committedGeometry;
  std::memcpy(g, from, sizeof(Geometry));
  double delta[3];
  // E.g. point (1,0,0), direction (0,0,1), offset 0.1 and widget at the origin give delta
  // (1,0,0.1).
  for (int i = 0; i < 3; ++i) delta[i] = point[i] + direction[i] * offset - _state.widgetPosition[i];
  const std::string part = queryActivePart();
  const int type = partTypeOf(part);
  if (type == PointPart || type == LinePart || type == PlaneProbePart) {
    // All three rows shift by delta for point, line and probe parts; a plane section moves only
    // its first row, keeping its normal.
    for (int v = 0; v < 3; ++v)
      for (int i = 0; i < 3; ++i) g[v][i] += delta[i];
  } else if (type == PlaneSection) {
    for (int i = 0; i < 3; ++i) g[0][i] = _state.widgetPosition[i] + delta[i];
  } else {
    notImplemented(type, part);
  }
}

void VRWidgetManager::clonePart(const Geometry g, const double orientation[16], double modelScale,
                                vtkRenderer* renderer, const SceneViewSettings& settings,
                                const double direction[3]) {
  const std::string source = queryActivePart();
  const int type = partTypeOf(source);
  if (!_handler || type == None) return;
  // Only types from PointPart to PlaneProbePart have keys in kGeometryKeys.
  if (type < PointPart || type > PlaneProbePart) {
    notImplemented(type, source);
    return;
  }
  ServerCommand command;
  for (int v = 0; v < 3; ++v)
    if (const char* key = kGeometryKeys[type][v]) command.arguments.set(key, vector3(g[v]), Properties::Replace);
  if (type == PlaneSection) {
    // The disc shows the clone before the server sends its section; a refusal or the next
    // syncFrom's rebuild removes it.
    kvg::Ptr<PlaneProxy> proxy(new PlaneProxy);
    double position[3];
    // Placed 5 mm back along the ray, times the model scale.
    for (int i = 0; i < 3; ++i) position[i] = g[0][i] - direction[i] * 0.005 * modelScale;
    proxy->setup(orientation, position, g[1], modelScale, renderer, settings);
    _planeProxies.push_back(proxy);
  }
  const std::string typeName = _partTypes[type];
  command.arguments.set("Scene", _sceneName, Properties::Replace);
  command.arguments.set(typeName, source, Properties::Replace);
  // E.g. "ClonePlaneSection" with the source under "PlaneSection"; updateInteractive looks for
  // that name among refusals.
  command.command = "Clone" + typeName;
  _handler->push(command);
}

bool VRWidgetManager::cloneAtController(const HandRay& ray, double modelScale, vtkRenderer* renderer,
                                        const SceneViewSettings& settings) {
  // E.g. minWidgetOffset 0.1 with modelScale 2 places the clone 0.2 ahead of the tip.
  const double offset = GetConfigReal("minWidgetOffset", 0.1) * modelScale;
  Geometry geometry;
  placePartAt(geometry, ray.tip, ray.direction, offset);
  clonePart(geometry, ray.orientation, modelScale, renderer, settings, ray.direction);
  return true;
}

bool VRWidgetManager::cloneAtLaserHit(kvg::DrawableScene& scene, const HandRay& ray, double laserLength,
                                      double modelScale, double sceneScale, vtkRenderer* renderer,
                                      const SceneViewSettings& settings) {
  double hit = 0.0;
  const std::string picked =
      pickRay(scene, ray.tip, ray.direction, laserLength * modelScale, modelScale * sceneScale, _surfaceProps, hit);
  // E.g. hit 3.0 and splatting offset 0.05 give 2.95; a nearer hit is held back to the minimum
  // offset.
  const double offset =
      std::max(GetConfigReal("minWidgetOffset", 0.1) * modelScale, hit - GetConfigReal("widgetSplattingOffset", 0.0));
  kvg::SceneCanvasRenderer* model = scene.hasModelRenderer();
  // Without a surface hit no clone is made.
  if (!model || !model->getVTKRenderer() || picked.empty()) return false;
  Geometry geometry;
  placePartAt(geometry, ray.tip, ray.direction, offset);
  clonePart(geometry, ray.orientation, modelScale, renderer, settings, ray.direction);
  return true;
}

// Render thread.
std::string VRWidgetManager::takeRefusalMessage() {
  std::string message;
  // Swapping leaves the message empty, so each one is taken once.
  message.swap(_refusalMessage);
  return message;
}

// Render thread, at the buffer swap.
void VRWidgetManager::syncFrom(const VRWidgetManager& source, kvg::DrawableScene& scene,
                               const SceneViewSettings& settings, int startIndex) {
  ServerConnection* connection = _handler ? _handler->getServerConnection() : nullptr;
  // 0 when there is no connection.
  _state.connectionId = connection ? uint64_t(connection->getConnectionId()) : 0;
  WidgetEvent event;
  // A widget that does not answer the sync leaves the manager with a reset state.
  if (!fireWithState(WidgetSyncEvent, event)) _state.reset();
  // Allows a fresh interactive update after each swap.
  _interactiveUpdateIssued = false;
  // A part that left the scene (another user deleted it) leaves the selection with it: its name
  // may come back on another part, which this user never picked.
  if (!_selectedPart.empty() && !_partNames.count(_selectedPart)) {
    std::cerr << "Selected part " << _selectedPart << " left the scene" << std::endl;
    _selectedPart.clear();
    _selectionHighlighted = false;
    _updateCounter = 0;
  }
  kvg::SceneCanvasRenderer* model = scene.hasModelRenderer();
  vtkRenderer* renderer = model ? model->getVTKRenderer() : nullptr;
  if (!renderer) return;
  // This buffer's discs are removed and rebuilt as copies of the source's, from startIndex on.
  for (const kvg::Ptr<PlaneProxy>& proxy : _planeProxies)
    if (proxy.get()) renderer->RemoveActor(proxy.get()->actor);
  _planeProxies.clear();
  // The index comes from two update counts and may lie outside the other's proxies.
  const size_t count = source._planeProxies.size();
  // E.g. startIndex −1 gives 0; startIndex 5 with 3 source proxies gives 3, so none are copied.
  const size_t first = startIndex < 0 ? 0 : std::min(count, size_t(startIndex));
  for (size_t i = first; i < count; ++i) {
    const PlaneProxy& from = *source._planeProxies[i];
    kvg::Ptr<PlaneProxy> proxy(new PlaneProxy);
    proxy->setup(from.orientation, from.position, from.normal, from.scale, renderer, settings);
    _planeProxies.push_back(proxy);
  }
}

// Back-buffer updater thread, after a scene update.
void VRWidgetManager::collectPartProps(vtkRenderer* renderer) {
  if (!renderer) return;
  std::vector<kvg::DrawableProp*> drawables;
  // Batched parts are unpacked into their member props.
  kvg::PartBatchProp::collectDrawableProps(renderer->GetViewProps(), drawables);
  _partProps->RemoveAllItems();
  // Visible props whose names hold a part type's name; these are the pick candidates for update.
  for (const auto& entry : _partTypes) addMatchingDrawableProps(drawables, _partProps, entry.second);
  // Every part of the scene, the hidden ones too: the selected part is hidden behind its widget.
  _partNames.clear();
  for (kvg::DrawableProp* drawable : drawables) {
    const std::string name = partNameOf(drawable);
    // Only names of a known part type.
    if (!name.empty() && partTypeOf(name) != None) _partNames.insert(name);
  }
  // Indexed only after the collection is complete.
  _partPicker.index(_partProps);
  _surfaceProps->RemoveAllItems();
  // Surfaces that North-press clones aim at in cloneAtLaserHit.
  addMatchingDrawableProps(drawables, _surfaceProps, "Boundary");
  addMatchingDrawableProps(drawables, _surfaceProps, "PartSurface");
}
