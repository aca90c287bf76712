/*
 * Keeps prepared volume data per scene and shows it as volume visuals in every attached renderer.
 * setSceneVolumes prepares the sources outside the lock and stores them in a Group, bumping its
 * version when the data or their order changed. attachRenderer gives each renderer a View whose
 * assembly calls prepare during rendering. prepare rebuilds the view's visuals when its version
 * differs from its group's, then pushes the current settings, plane sections and iso values to
 * each visual. _mutex guards settings, groups and views, and the render-thread callbacks take it
 * too.
 */
#include "VolumeRenderingManager.h"

#include "AnalysisAssembly.h"
#include "ClipPlaneSync.h"
#include "VolumeVisual.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkPropCollection.h>
#include <vtkLookupTable.h>
#include <vtkPlaneCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkVolume.h>

#include <algorithm>
#include <cmath>

namespace kvg {

// One per attached renderer. version is the group version its visuals were built from; it starts
// at 0, which is also what prepare uses when the scene has no group.
struct VolumeRenderingManager::View {
  VolumeRenderingManager* owner = nullptr;
  vtkWeakPointer<vtkRenderer> renderer;
  // Compared only by pointer identity with Group::scene; setVolumes uses the null scene.
  const void* scene = nullptr;
  vtkWeakPointer<vtkPlaneCollection> clipPlanes;
  analysis::ClipPlaneSync clipSync;
  vtkSmartPointer<analysis::AnalysisAssembly> assembly;
  std::vector<std::unique_ptr<analysis::VolumeVisual>> visuals;
  unsigned long version = 0;
  // The renderer's StartEvent observer that applies the clip planes.
  unsigned long startObserver = 0;
};

// An empty name with NoValue makes the interactive iso value unusable until one is set. Group
// versions start above 0 because the counter is pre-incremented.
VolumeRenderingManager::VolumeRenderingManager() : _interactiveIsoValue(std::string(), NoValue), _nextVersion(1) {}

// The assemblies stay in their renderers, which release their graphics resources with the
// window's context current (a drawable scene does when it goes); they no longer update.
VolumeRenderingManager::~VolumeRenderingManager() {
  for (auto& view : _views) {
    // The assembly stays in its renderer, so its callback must stop before this View, which the
    // callback points to, is destroyed.
    view->assembly->SetPrepareCallback(nullptr);
    if (view->renderer) view->renderer->RemoveObserver(view->startObserver);
  }
}

// Copies only settings, plane sections and iso values; volume groups and renderer attachments stay
// with each object. scoped_lock takes both mutexes without deadlock, and the self-check avoids
// locking one mutex twice.
VolumeRenderingManager& VolumeRenderingManager::operator=(const VolumeRenderingManager& other) {
  if (&other == this) return *this;
  std::scoped_lock lock(_mutex, other._mutex);
  _settings = other._settings;
  _persistentSections = other._persistentSections;
  _interactiveSection = other._interactiveSection;
  _persistentIsoValues = other._persistentIsoValues;
  _interactiveIsoValue = other._interactiveIsoValue;
  return *this;
}

// Each setting gets a setter and getter under _mutex; adjust is the expression stored in place of
// the raw value.
#define KVG_SETTING(setter, getter, type, field, adjust) \
  void VolumeRenderingManager::setter(type value) {      \
    std::lock_guard<std::mutex> lock(_mutex);            \
    _settings.field = adjust;                            \
  }                                                      \
  type VolumeRenderingManager::getter() const {          \
    std::lock_guard<std::mutex> lock(_mutex);            \
    return _settings.field;                              \
  }

KVG_SETTING(setVRMode, getVRMode, bool, vrMode, value)
KVG_SETTING(setEnableVolRend, getEnableVolRend, bool, enabled, value)
KVG_SETTING(setVolRendQuality, getVolRendQuality, double, quality, std::max(0.1, std::min(1.0, value)))
KVG_SETTING(setUseStencilClipping, getUseStencilClipping, bool, stencilClipping, value)
KVG_SETTING(setIsosurfaceOpacity, getIsosurfaceOpacity, double, isoOpacity, std::max(0.0, std::min(1.0, value)))
KVG_SETTING(setLocalLightingForVRIsosurfaces, getLocalLightingForVRIsosurfaces, bool, localLighting, value)
KVG_SETTING(setUseNoisyStartPosition, getUseNoisyStartPosition, bool, noisyStart, value)
#undef KVG_SETTING

void VolumeRenderingManager::setPersistentPlaneSections(const std::vector<SimplePlaneSection>& sections) {
  std::lock_guard<std::mutex> lock(_mutex);
  _persistentSections = sections;
}

std::vector<SimplePlaneSection> VolumeRenderingManager::getPersistentPlaneSections() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _persistentSections;
}

void VolumeRenderingManager::setInteractivePlaneSection(const SimplePlaneSection& section) {
  std::lock_guard<std::mutex> lock(_mutex);
  _interactiveSection = section;
}

SimplePlaneSection VolumeRenderingManager::getInteractivePlaneSection() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _interactiveSection;
}

void VolumeRenderingManager::clearPlaneSections() {
  std::lock_guard<std::mutex> lock(_mutex);
  _persistentSections.clear();
  _interactiveSection = SimplePlaneSection();
}

void VolumeRenderingManager::setPersistentIsoValues(const IsoValueList& values) {
  std::lock_guard<std::mutex> lock(_mutex);
  _persistentIsoValues = values;
}

IsoValueList VolumeRenderingManager::getPersistentIsoValues() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _persistentIsoValues;
}

void VolumeRenderingManager::setInteractiveIsoValue(const IsoValue& value) {
  std::lock_guard<std::mutex> lock(_mutex);
  _interactiveIsoValue = value;
}

IsoValue VolumeRenderingManager::getInteractiveIsoValue() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _interactiveIsoValue;
}

void VolumeRenderingManager::clearIsoValues() {
  std::lock_guard<std::mutex> lock(_mutex);
  _persistentIsoValues.clear();
  _interactiveIsoValue = IsoValue(std::string(), NoValue);
}

void VolumeRenderingManager::setVolumes(const std::vector<VolumeSource>& volumes) { setSceneVolumes(nullptr, volumes); }

void VolumeRenderingManager::setSceneVolumes(const void* scene, const std::vector<VolumeSource>& volumes) {
  // The previous volumes are copied under the lock, so the slow preparation below can run without
  // holding it.
  std::vector<PreparedVolume> previous;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (const Group* g = groupOf(scene)) previous = g->volumes;
  }
  // Reuse what was prepared for the same data, so an unchanged scene costs nothing; prepare
  // (and resample) the rest without holding the lock.
  std::vector<PreparedVolume> prepared;
  // same stays true only if the new list repeats the previous data in the same order; a count
  // change already rules it out.
  bool same = previous.size() == volumes.size();
  for (size_t i = 0; i < volumes.size(); ++i) {
    const VolumeSource& v = volumes[i];
    // Matching is on identity and colouring fields only; opacity, isoSurfaceMode and scene iso
    // values can differ and still reuse the prepared data.
    auto it = std::find_if(previous.begin(), previous.end(), [&](const PreparedVolume& p) {
      const VolumeSource& o = p.original;
      return o.name == v.name && o.data == v.data && o.scalarName == v.scalarName && o.vectorName == v.vectorName &&
             o.lookupTable == v.lookupTable && o.colorMap == v.colorMap && o.hasScalarRange == v.hasScalarRange &&
             o.scalarRange[0] == v.scalarRange[0] && o.scalarRange[1] == v.scalarRange[1];
    });
    if (it != previous.end()) {
      PreparedVolume p = *it;
      // Rendering attributes may change without new data.
      p.original = v;
      p.source.opacity = v.opacity;
      p.source.isoSurfaceMode = v.isoSurfaceMode;
      p.source.sceneIsoValues = v.sceneIsoValues;
      // A reused volume at another index breaks sameness: previous [A, B] and new [B, A] bump the
      // version, so views rebuild their visual order.
      same = same && it - previous.begin() == static_cast<long>(i);
      prepared.push_back(p);
      continue;
    }
    same = false;
    PreparedVolume p;
    p.original = v;
    vtkSmartPointer<vtkImageData> image;
    // A source that fails to prepare or has no scalar name is dropped, so prepared can be shorter
    // than volumes.
    if (analysis::PrepareVolumeSource(v, p.source, image) && !p.source.scalarName.empty()) prepared.push_back(p);
  }
  std::lock_guard<std::mutex> lock(_mutex);
  // The group is looked up again, since the lock was released during preparation.
  auto g = std::find_if(_groups.begin(), _groups.end(), [&](const Group& x) { return x.scene == scene; });
  if (g == _groups.end()) {
    _groups.push_back(Group());
    g = _groups.end() - 1;
    g->scene = scene;
    // A new group always gets a fresh version, so attached views of that scene build visuals.
    same = false;
  }
  g->volumes = std::move(prepared);
  // When only rendering attributes changed, the version stays and views keep their visuals;
  // prepare still reads the new opacity and iso values on each call.
  if (!same) g->version = ++_nextVersion;
}

// Views of a removed scene find no group at their next prepare, see version 0 and drop their
// visuals.
void VolumeRenderingManager::removeScene(const void* scene) {
  std::lock_guard<std::mutex> lock(_mutex);
  _groups.erase(std::remove_if(_groups.begin(), _groups.end(), [&](const Group& g) { return g.scene == scene; }),
                _groups.end());
}

// Caller must hold _mutex; returns the first group with that scene pointer.
const VolumeRenderingManager::Group* VolumeRenderingManager::groupOf(const void* scene) const {
  for (const Group& g : _groups) {
    if (g.scene == scene) return &g;
  }
  return nullptr;
}

bool VolumeRenderingManager::hasVolumes() const {
  std::lock_guard<std::mutex> lock(_mutex);
  for (const Group& g : _groups) {
    if (!g.volumes.empty()) return true;
  }
  return false;
}

size_t VolumeRenderingManager::volumeCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  size_t n = 0;
  for (const Group& g : _groups) n += g.volumes.size();
  return n;
}

// One box per prepared volume across all groups, in group order.
std::vector<std::array<double, 6>> VolumeRenderingManager::getBounds() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<std::array<double, 6>> boxes;
  for (const Group& g : _groups) {
    for (const PreparedVolume& v : g.volumes) {
      std::array<double, 6> b;
      v.source.data->GetBounds(b.data());
      boxes.push_back(b);
    }
  }
  return boxes;
}

std::vector<std::array<double, 6>> VolumeRenderingManager::getSceneBounds(const void* scene) const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<std::array<double, 6>> boxes;
  if (const Group* g = groupOf(scene)) {
    for (const PreparedVolume& v : g->volumes) {
      std::array<double, 6> b;
      v.source.data->GetBounds(b.data());
      boxes.push_back(b);
    }
  }
  return boxes;
}

// Caller holds _mutex. Bounds are inclusive, and with overlapping volumes the earlier group and
// index wins: a point on the shared face of two boxes returns the first.
const VolumeRenderingManager::PreparedVolume* VolumeRenderingManager::volumeAt(const double p[3], const Group** group,
                                                                               size_t* index) const {
  for (const Group& g : _groups) {
    for (size_t i = 0; i < g.volumes.size(); ++i) {
      double b[6];
      g.volumes[i].source.data->GetBounds(b);
      if (p[0] >= b[0] && p[0] <= b[1] && p[1] >= b[2] && p[1] <= b[3] && p[2] >= b[4] && p[2] <= b[5]) {
        if (group) *group = &g;
        if (index) *index = i;
        return &g.volumes[i];
      }
    }
  }
  return nullptr;
}

// The range is component 0 of the volume's scalar array; false when no volume contains the point,
// the data is not image data or the array is missing.
bool VolumeRenderingManager::getScalarRange(const double p[3], double& min, double& max) const {
  std::lock_guard<std::mutex> lock(_mutex);
  const PreparedVolume* v = volumeAt(p);
  if (!v) return false;
  auto* image = vtkImageData::SafeDownCast(v->source.data);
  vtkDataArray* scalars = image ? image->GetPointData()->GetArray(v->source.scalarName.c_str()) : nullptr;
  if (!scalars) return false;
  double range[2];
  scalars->GetRange(range, 0);
  min = range[0];
  max = range[1];
  return true;
}

vtkLookupTable* VolumeRenderingManager::getLookupTable(const double p[3]) const {
  std::lock_guard<std::mutex> lock(_mutex);
  const PreparedVolume* v = volumeAt(p);
  return v ? v->source.lookupTable.Get() : nullptr;
}

// The table of the first volume of the first non-empty group.
vtkLookupTable* VolumeRenderingManager::getLookupTable() const {
  std::lock_guard<std::mutex> lock(_mutex);
  for (const Group& g : _groups) {
    if (!g.volumes.empty()) return g.volumes.front().source.lookupTable;
  }
  return nullptr;
}

VolumeRenderingManager::ClosestProp VolumeRenderingManager::findClosestProp(const double p[3], vtkRenderer* renderer) const {
  std::lock_guard<std::mutex> lock(_mutex);
  ClosestProp answer;
  const Group* group = nullptr;
  size_t index = 0;
  const PreparedVolume* v = volumeAt(p, &group, &index);
  if (!v) return answer;
  answer.found = true;
  answer.fieldName = v->source.scalarName;
  answer.volumeName = v->source.name;
  // The point lies inside the volume's bounds, so the distance is 0.
  answer.distance = 0.0;
  for (const auto& view : _views) {
    // With a renderer given, views match by renderer; otherwise they match by the volume's scene.
    // Only the first matching view is used.
    if (renderer ? view->renderer != renderer : view->scene != group->scene) continue;
    // The prop is taken only when this view's visuals were built from the group's current version,
    // so index names the same volume in both lists.
    if (view->scene == group->scene && view->version == group->version && index < view->visuals.size()) {
      answer.prop = view->visuals[index]->volume();
    }
    break;
  }
  return answer;
}

void VolumeRenderingManager::attachRenderer(vtkRenderer* renderer, const void* scene, vtkPlaneCollection* clipPlanes) {
  if (!renderer) return;
  std::lock_guard<std::mutex> lock(_mutex);
  for (auto& view : _views) {
    // Re-attaching a renderer updates its scene and planes and re-adds the assembly if it was
    // removed, without adding a second observer.
    if (view->renderer == renderer) {
      view->scene = scene;
      view->clipPlanes = clipPlanes;
      if (!renderer->HasViewProp(view->assembly)) renderer->AddViewProp(view->assembly);
      return;
    }
  }
  std::unique_ptr<View> view(new View);
  view->owner = this;
  view->renderer = renderer;
  view->scene = scene;
  view->clipPlanes = clipPlanes;
  view->assembly = vtkSmartPointer<analysis::AnalysisAssembly>::New();
  View* raw = view.get();
  // The raw View pointer stays valid while the View is in _views; detachRenderer and the
  // destructor clear this callback before it goes.
  view->assembly->SetPrepareCallback([this, raw](vtkRenderer* renderer) {
    std::lock_guard<std::mutex> lock(_mutex);
    prepare(*raw);
    if (raw->clipPlanes) {
      // The volumes clip themselves: exactly, or to a box around the kept part.
      raw->clipSync.apply(renderer, raw->clipPlanes, raw->assembly);
      // An empty applied collection is passed as null, so the visuals draw unclipped.
      vtkPlaneCollection* applied = raw->clipSync.applied()->GetNumberOfItems() ? raw->clipSync.applied() : nullptr;
      for (auto& visual : raw->visuals) visual->setClippingPlanes(applied);
    }
  });
  renderer->AddViewProp(view->assembly);
  // The props get their planes before the renderer draws any of them, not when the assembly's
  // turn comes: a mapper drawn before it with the planes it was made with would be handed others
  // right after, and build its buffers again at the next render (seconds for a big surface).
  auto start = vtkSmartPointer<vtkCallbackCommand>::New();
  start->SetCallback(&VolumeRenderingManager::applyClipPlanesAtStart);
  // The static callback gets the View as client data and reaches the mutex through its owner.
  start->SetClientData(raw);
  // The observer id is kept so detachRenderer and the destructor can remove it.
  view->startObserver = renderer->AddObserver(vtkCommand::StartEvent, start);
  _views.push_back(std::move(view));
}

// Runs on the thread that renders the renderer, at the start of each of its renders.
void VolumeRenderingManager::applyClipPlanesAtStart(vtkObject* renderer, unsigned long, void* view, void*) {
  auto* v = static_cast<View*>(view);
  std::lock_guard<std::mutex> lock(v->owner->_mutex);
  if (v->clipPlanes) v->clipSync.apply(vtkRenderer::SafeDownCast(renderer), v->clipPlanes, v->assembly);
}

// Applies the clip planes immediately, for every view of the renderer, rather than waiting for the
// start of a render.
void VolumeRenderingManager::applyClipPlanes(vtkRenderer* renderer) {
  std::lock_guard<std::mutex> lock(_mutex);
  for (auto& view : _views)
    if (view->renderer == renderer && view->clipPlanes) view->clipSync.apply(renderer, view->clipPlanes, view->assembly);
}

void VolumeRenderingManager::detachRenderer(vtkRenderer* renderer) {
  std::lock_guard<std::mutex> lock(_mutex);
  for (auto it = _views.begin(); it != _views.end(); ++it) {
    if ((*it)->renderer == renderer) {
      (*it)->assembly->SetPrepareCallback(nullptr);
      if (renderer) {
        renderer->RemoveObserver((*it)->startObserver);
        vtkRenderWindow* window = renderer->GetRenderWindow();
        // Graphics resources are released only with the window's context current; otherwise the
        // assembly is simply removed.
        if (window && window->IsCurrent()) (*it)->assembly->ReleaseGraphicsResources(window);
        renderer->RemoveViewProp((*it)->assembly);
      }
      _views.erase(it);
      return;
    }
  }
}

vtkProp* VolumeRenderingManager::getRenderProp(vtkRenderer* renderer) const {
  std::lock_guard<std::mutex> lock(_mutex);
  for (const auto& view : _views) {
    if (view->renderer == renderer) return view->assembly;
  }
  return nullptr;
}

// Builds the renderer's visuals outside a render. Replaced visuals then release no graphics
// resources, because the context is usually not current.
void VolumeRenderingManager::prepareRenderer(vtkRenderer* renderer) { visualFor(renderer, 0); }

// Null when the renderer is not attached or the index is beyond its visuals; indices follow the
// group's volume order.
analysis::VolumeVisual* VolumeRenderingManager::visualFor(vtkRenderer* renderer, size_t volumeIndex) {
  std::lock_guard<std::mutex> lock(_mutex);
  for (auto& view : _views) {
    if (view->renderer != renderer) continue;
    prepare(*view);
    return volumeIndex < view->visuals.size() ? view->visuals[volumeIndex].get() : nullptr;
  }
  return nullptr;
}

// Runs on the thread that renders the view's renderer, with _mutex held.
void VolumeRenderingManager::prepare(View& view) {
  // Stands in for the volumes of a view whose scene has no group, so that view ends up with no
  // visuals.
  static const std::vector<PreparedVolume> none;
  // Dropped parts release their graphics resources only through a window whose context is
  // current here (it is during a render).
  vtkRenderWindow* window = view.renderer ? view.renderer->GetRenderWindow() : nullptr;
  if (window && !window->IsCurrent()) window = nullptr;
  const Group* group = groupOf(view.scene);
  const std::vector<PreparedVolume>& volumes = group ? group->volumes : none;
  const unsigned long version = group ? group->version : 0;
  // The visual list is rebuilt only on a version change; the settings below are applied on every
  // call.
  if (view.version != version) {
    std::vector<std::unique_ptr<analysis::VolumeVisual>> old;
    old.swap(view.visuals);
    for (const PreparedVolume& v : volumes) {
      std::unique_ptr<analysis::VolumeVisual> visual;
      for (auto& o : old) {
        // A visual whose image, scalars and table match is moved over rather than rebuilt, which
        // keeps its graphics state when volumes are added or reordered. Moved entries become null,
        // so each is reused at most once.
        if (o && o->data() == v.source.data && o->scalarName() == v.source.scalarName && o->lookupTable() == v.source.lookupTable) {
          visual = std::move(o);
          break;
        }
      }
      if (!visual) {
        visual.reset(new analysis::VolumeVisual(vtkImageData::SafeDownCast(v.source.data), v.source.scalarName,
                                                v.source.lookupTable));
      }
      view.visuals.push_back(std::move(visual));
    }
    // Leftover visuals leave the assembly and are destroyed with old at the end of this block.
    for (auto& o : old) {
      if (!o) continue;
      view.assembly->RemovePart(o->assembly());
      if (window) o->assembly()->ReleaseGraphicsResources(window);
    }
    for (auto& visual : view.visuals) {
      // Reused visuals are already parts, and IsItemPresent keeps them from being added twice.
      if (!view.assembly->GetParts()->IsItemPresent(visual->assembly())) view.assembly->AddPart(visual->assembly());
    }
    view.version = version;
  }

  std::vector<SimplePlaneSection> sections = _persistentSections;
  // The interactive section is always appended, even when it has never been set.
  sections.push_back(_interactiveSection);

  // An iso value counts only with an array name and a finite value other than NoValue.
  auto usable = [](const IsoValue& iso) { return !iso.first.empty() && !isNoValue(iso.second) && std::isfinite(iso.second); };
  IsoValueList wanted;
  for (const IsoValue& iso : _persistentIsoValues) {
    if (usable(iso)) wanted.push_back(iso);
  }
  if (usable(_interactiveIsoValue)) wanted.push_back(_interactiveIsoValue);

  // Visual i pairs with group volume i, since visuals are built in the group's order.
  for (size_t i = 0; i < view.visuals.size() && i < volumes.size(); ++i) {
    const VolumeSource& source = volumes[i].source;
    analysis::VolumeVisual& visual = *view.visuals[i];
    // A null window is passed when the context is not current.
    visual.setRenderWindow(window);
    analysis::VolumeSettings s;
    // A volume the scene shows through iso-surfaces gets those instead of volume rendering.
    s.volumeRendering = _settings.enabled && !source.isoSurfaceMode;
    s.quality = _settings.quality;
    s.vrMode = _settings.vrMode;
    s.noisyStart = _settings.noisyStart;
    s.isoOpacity = _settings.isoOpacity;
    s.isoLighting = _settings.localLighting;
    s.volumeOpacity = source.opacity;
    s.preciseBounds = _settings.stencilClipping;
    visual.applySettings(s);
    visual.setPlaneSections(sections);
    IsoValueList isos = wanted;
    // Scene iso values apply only when volume rendering is enabled and the volume is in
    // iso-surface mode. For example, ("", 0.5) on a volume with scalars "density" becomes
    // ("density", 0.5).
    if (_settings.enabled && source.isoSurfaceMode) {
      for (IsoValue iso : source.sceneIsoValues) {
        if (iso.first.empty()) iso.first = source.scalarName;  // the volume's own scalars
        if (usable(iso)) isos.push_back(iso);
      }
    }
    visual.setIsoValues(isos);
  }
}

}  // namespace kvg
