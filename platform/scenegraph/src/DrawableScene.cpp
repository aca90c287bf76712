/*
 * Keeps VTK renderers and props in step with a session's scene canvas. update drives it: it checks
 * the registry generation and the canvas, clears props when either has changed, and makes or drops
 * the background, backdrop and orientation renderers. It then splits drawables into part batches
 * and props of their own, keyed by propKey, and rebuilds a prop only when its drawable or that
 * drawable's effective modification time changes. Last it sets both cameras and hands the
 * renderers to the window. Props go in and out of renderers in bulk through addProps and
 * removeProps. The model renderer is made once and lives until destruction; the named renderers
 * come and go with the canvas.
 */
#include "kvg/DrawableScene.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkPlane.h>
#include <vtkPropCollection.h>
#include <vtkRendererCollection.h>
#include <vtkTextProperty.h>
#include <vtkWindow.h>

#include "kvg/DrawablePropFactory.h"
#include "kvg/DrawableProp.h"
#include "kvg/DrawableSession.h"
#include "kvg/PartDrawable.h"
#include "kvg/Plane.h"
#include "kvg/RendererFactory.h"
#include "kvg/TriadDrawable.h"

namespace kvg {

namespace {
// The model renderer is held apart from _background, so hasRenderer checks this name first.
const char* const modelName = "Model";

// A drawable outside any registry has no key: its prop is kept under its address.
std::string propKey(const Drawable& d) {
  // For example, a drawable with an empty key at address 4096 is kept under "@4096".
  return d.getKey().empty() ? "@" + std::to_string(reinterpret_cast<uintptr_t>(&d)) : d.getKey();
}

const char* const backgroundName = "Background";
const char* const backdropName = "Backdrop";
const char* const orientationName = "Orientation";
}  // namespace

// _start is the clock origin from which animate measures rotation angles.
DrawableScene::DrawableScene(DrawableSession& session, std::unique_ptr<GenericWindowResourceManager> windowResources,
                             const std::string& key)
    : _session(session), _window(std::move(windowResources)), _key(key), _start(std::chrono::steady_clock::now()) {}

// Props and batches leave their renderers before the renderers leave the window. The model
// renderer goes last, and only if a window exists.
DrawableScene::~DrawableScene() {
  clearProps();
  clearBatches();
  while (!_background.empty()) removeRenderer(_background.begin()->first);
  if (_model && _window) _window->removeRenderer(_model->getVTKRenderer());
}

// Null when the scene was made without window resources.
vtkRenderWindow* DrawableScene::getRenderWindow() const { return _window ? _window->getRenderWindow() : nullptr; }

// The model name resolves to _model, which is null until the first update that finds a canvas.
// Every other name is looked up in _background.
SceneRenderer* DrawableScene::hasRenderer(const std::string& name) const {
  if (name == modelName) return _model.get();
  auto it = _background.find(name);
  return it == _background.end() ? nullptr : it->second.get();
}

// Missing renderers are skipped. The order background, backdrop, model, orientation is also the
// order attachRenderers hands them to the window.
std::vector<SceneRenderer*> DrawableScene::getRenderers() const {
  std::vector<SceneRenderer*> out;
  for (const char* name : {backgroundName, backdropName, modelName, orientationName})
    if (SceneRenderer* r = hasRenderer(name)) out.push_back(r);
  return out;
}

// Props of their own are searched before batch members. A batched part yields its member prop, not
// the whole batch.
vtkProp* DrawableScene::findProp(const std::string& drawableKey) const {
  auto it = _props.find(drawableKey);
  if (it != _props.end()) return it->second.prop.GetPointer();
  // The static_cast relies on every _batches entry holding a PartBatchProp, which is the only kind
  // updateBatches creates.
  for (const auto& b : _batches)
    if (DrawableProp* member = static_cast<PartBatchProp*>(b.second.prop.GetPointer())->findMember(drawableKey))
      return member;
  return nullptr;
}

std::vector<PartBatchProp*> DrawableScene::getPartBatches() const {
  std::vector<PartBatchProp*> out;
  for (const auto& b : _batches) out.push_back(static_cast<PartBatchProp*>(b.second.prop.GetPointer()));
  return out;
}

void DrawableScene::releaseGraphicsResources() {
  vtkRenderWindow* window = getRenderWindow();
  // Without a window there is no context to release resources against.
  if (!window) return;
  for (SceneRenderer* r : getRenderers()) r->getVTKRenderer()->ReleaseGraphicsResources(window);
}

Ptr<SceneCanvas> DrawableScene::findCanvas() const {
  NodeRegistry& registry = _session.getNodeRegistry();
  // A canvas registered under the scene's own key takes precedence.
  Ptr<SceneCanvas> canvas(registry.findNode(_key));
  if (canvas.isValid()) return canvas;
  // A server scene's key names its view, not its canvas: show the session's first canvas.
  std::vector<SceneCanvas*> all = registry.findNodesOfClass<SceneCanvas>();
  return all.empty() ? Ptr<SceneCanvas>() : Ptr<SceneCanvas>(all.front());
}

// Created once with layer ModelLayer. It is not added to the window here: attachRenderers does
// that.
void DrawableScene::ensureModelRenderer() {
  if (_model) return;
  vtkSmartPointer<vtkRenderer> renderer = RendererFactory::createRenderer(modelName);
  renderer->SetLayer(ModelLayer);
  _model = std::make_unique<SceneCanvasRenderer>(modelName, renderer);
}

// With wanted false, any renderer of that name is removed and null is returned. An existing
// renderer is reused as it is, so the layer applies only when it is created. These renderers are
// non-interactive, so the interactor never picks them.
SceneRenderer* DrawableScene::ensureRenderer(const std::string& name, bool wanted, int layer) {
  if (!wanted) {
    removeRenderer(name);
    return nullptr;
  }
  auto it = _background.find(name);
  if (it != _background.end()) return it->second.get();
  vtkSmartPointer<vtkRenderer> renderer = RendererFactory::createRenderer(name);
  renderer->SetLayer(layer);
  renderer->InteractiveOff();
  auto made = std::make_unique<SceneRenderer>(name, renderer);
  SceneRenderer* r = made.get();
  _background[name] = std::move(made);
  return r;
}

void DrawableScene::removeRenderer(const std::string& name) {
  auto it = _background.find(name);
  if (it == _background.end()) return;
  // Props standing in this renderer, such as triads in the orientation renderer, leave first.
  // Their _props entries stay behind with a null prop and renderer.
  std::vector<PropEntry*> going;
  for (auto& e : _props)
    if (e.second.renderer == it->second->getVTKRenderer()) going.push_back(&e.second);
  removeProps(going);
  if (_window) _window->removeRenderer(it->second->getVTKRenderer());
  _background.erase(it);
}

// VTK's RemoveViewProp and AddViewProp search the renderer's list for every prop, which makes
// thousands of parts quadratic: each renderer's list is walked once here instead. A prop that
// goes releases its graphics resources in the window's context, as RemoveViewProp does.
void DrawableScene::removeProps(const std::vector<PropEntry*>& entries) {
  // Props are grouped by renderer. Entries lacking a prop or a renderer are skipped here, but they
  // are still cleared at the end.
  std::unordered_map<vtkRenderer*, std::unordered_set<vtkProp*>> going;
  for (const PropEntry* e : entries)
    if (e->prop && e->renderer) going[e->renderer].insert(e->prop.GetPointer());
  for (auto& g : going) {
    vtkRenderer* renderer = g.first;
    vtkPropCollection* props = renderer->GetViewProps();
    std::vector<vtkSmartPointer<vtkProp>> kept, removed;
    vtkCollectionSimpleIterator it;
    props->InitTraversal(it);
    while (vtkProp* p = props->GetNextProp(it)) (g.second.count(p) ? removed : kept).push_back(p);
    if (removed.empty()) continue;
    vtkWindow* window = renderer->GetVTKWindow();
    // The context is made current so the released resources belong to that window.
    if (window) window->MakeCurrent();
    for (vtkProp* p : removed) {
      p->ReleaseGraphicsResources(window);
      p->RemoveConsumer(renderer);
    }
    // The list is rebuilt from the kept props in their original order.
    props->RemoveAllItems();
    for (vtkProp* p : kept) props->AddItem(p);
  }
  for (PropEntry* e : entries) {
    e->prop = nullptr;
    e->renderer = nullptr;
  }
}

void DrawableScene::addProps(const std::vector<PropEntry*>& entries) {
  // Each renderer's existing props are read once, the first time an entry names it. The set then
  // also catches two entries carrying the same prop.
  std::unordered_map<vtkRenderer*, std::unordered_set<vtkProp*>> present;
  for (const PropEntry* e : entries) {
    if (!e->prop || !e->renderer) continue;
    auto found = present.find(e->renderer);
    if (found == present.end()) {
      found = present.emplace(e->renderer, std::unordered_set<vtkProp*>()).first;
      vtkPropCollection* props = e->renderer->GetViewProps();
      vtkCollectionSimpleIterator it;
      props->InitTraversal(it);
      while (vtkProp* p = props->GetNextProp(it)) found->second.insert(p);
    }
    // A prop already in the renderer is not added again.
    if (!found->second.insert(e->prop.GetPointer()).second) continue;
    e->renderer->GetViewProps()->AddItem(e->prop);
    // AddConsumer mirrors the bookkeeping AddViewProp would do.
    e->prop->AddConsumer(e->renderer);
  }
}

void DrawableScene::clearProps() {
  std::vector<PropEntry*> all;
  for (auto& e : _props) all.push_back(&e.second);
  removeProps(all);
  _props.clear();
}

void DrawableScene::clearBatches() {
  std::vector<PropEntry*> all;
  for (auto& e : _batches) all.push_back(&e.second);
  removeProps(all);
  _batches.clear();
}

// Parts that may share a batch go into the batches of their look, at most PartBatchProp::MaxParts
// to a batch, in the canvas's order; the other drawables are left for props of their own. A batch
// compares its parts with the ones it drew: a new set of nodes with the same parts changes nothing.
void DrawableScene::updateBatches(const std::vector<Drawable*>& drawables, std::vector<Drawable*>& unbatched) {
  // A std::map walks looks in key order, so batch keys and their contents come out the same way on
  // every update.
  std::map<std::string, std::vector<PartBatchProp::Part>> looks;
  for (Drawable* d : drawables) {
    auto* part = dynamic_cast<PartDrawable*>(d);
    // Drawables that are not parts, and parts whose batchKey is empty, go to unbatched in their
    // canvas order.
    const std::string look = part ? PartBatchProp::batchKey(*part) : std::string();
    if (look.empty())
      unbatched.push_back(d);
    else
      looks[look].push_back({propKey(*d), part});
  }
  // The context shares the model renderer's clipping-plane collection. update only reaches this
  // call after ensureModelRenderer.
  const DrawablePropContext context{*this, _model->getClippingPlanes()};
  vtkRenderer* model = _model->getVTKRenderer();
  std::unordered_set<std::string> used;
  std::vector<PropEntry*> added;
  // The point parts' spheres share the triangles by their parts.
  size_t pointParts = 0;
  for (const auto& look : looks)
    if (look.second.front().drawable->getPartType() == PartDrawable::PointPart) pointParts += look.second.size();
  for (const auto& look : looks) {
    const std::vector<PartBatchProp::Part>& parts = look.second;
    // For example, a look with 2.5 × MaxParts parts fills batches #0, #1 and #2, and the last
    // holds half a batch.
    for (size_t first = 0, n = 0; first < parts.size(); first += PartBatchProp::MaxParts, ++n) {
      const std::string key = look.first + "#" + std::to_string(n);
      used.insert(key);
      PropEntry& entry = _batches[key];
      // A batch made on an earlier update is reused, so only new batches are added below.
      if (!entry.prop) {
        entry.prop = vtkSmartPointer<PartBatchProp>::New();
        entry.renderer = model;
        added.push_back(&entry);
      }
      const size_t last = std::min(parts.size(), first + PartBatchProp::MaxParts);
      auto* batch = static_cast<PartBatchProp*>(entry.prop.GetPointer());
      // Each batch gets a share of SphereTriangles in proportion to its part count over all point
      // parts. For example, 40 parts out of 100 point parts get 40%. With no point parts the
      // divisor is 1.
      batch->setTriangleBudget(long(double(PartBatchProp::SphereTriangles) * double(last - first) /
                                    double(std::max<size_t>(pointParts, 1))));
      batch->setParts(std::vector<PartBatchProp::Part>(parts.begin() + long(first), parts.begin() + long(last)), context);
    }
  }
  // Batches not filled on this update are taken out of the renderer and erased before the new ones
  // are added.
  std::vector<PropEntry*> gone;
  std::vector<std::string> goneKeys;
  for (auto& b : _batches)
    if (!used.count(b.first)) {
      gone.push_back(&b.second);
      goneKeys.push_back(b.first);
    }
  removeProps(gone);
  for (const std::string& key : goneKeys) _batches.erase(key);
  addProps(added);
}

void DrawableScene::update(bool force) {
  // Extension makers run before the registry is read.
  _session.applyExtensionMakers();
  NodeRegistry& registry = _session.getNodeRegistry();
  bool newNodes = false;
  if (registry.getGeneration() != _generation) {
    // Another set of nodes: nothing of the old props is kept. The batches compare their parts
    // with the new ones (a server sends its whole scene for every change).
    _generation = registry.getGeneration();
    newNodes = true;
  }
  Ptr<SceneCanvas> canvas = findCanvas();
  // A new set of nodes brings its own canvas.
  const bool newCanvas = canvas != _canvas;
  _canvas = canvas;
  // Props are rebuilt on a force, new nodes or a new canvas. Batches are cleared only on a force
  // or a lost canvas, since they compare parts themselves.
  if (force || newNodes || newCanvas) clearProps();
  if (force || !canvas) clearBatches();
  // Without a canvas, the renderers stay in place but the model is unbound; extensions are still
  // told of the update.
  if (!canvas) {
    if (_model) _model->setSceneCanvas(nullptr);
    for (SessionExtension* e : _session.getExtensions()) e->sceneUpdated(*this);
    return;
  }

  ensureModelRenderer();
  _model->setSceneCanvas(canvas);
  vtkRenderer* model = _model->getVTKRenderer();

  // A title needs a renderer to stand in even when the canvas has neither colour nor backdrop.
  SceneRenderer* bg = ensureRenderer(backgroundName, canvas->hasBackground() || !canvas->getTitle().empty(), 0);
  if (bg) {
    static const std::array<double, 3> black{0.0, 0.0, 0.0};
    // A renderer that exists only for the title gets a black background.
    bg->getVTKRenderer()->SetBackground(canvas->hasBackground() ? canvas->getBackground().data() : black.data());
  }
  SceneRenderer* bd = ensureRenderer(backdropName, canvas->hasBackdrop(), 0);
  if (bd) {
    vtkRenderer* r = bd->getVTKRenderer();
    r->GradientBackgroundOn();
    r->SetBackground(canvas->getBackdropBottom().data());
    r->SetBackground2(canvas->getBackdropTop().data());
  }
  // The title stands on the backdrop when there is one, else on the background, and nowhere if
  // neither exists.
  if (SceneRenderer* titled = bd ? bd : bg) showTitle(*canvas, titled->getVTKRenderer());

  BaseCanvasAttributes* canvasAttributes = canvas->hasBaseCanvasAttributes();
  model->SetUseDepthPeeling(canvasAttributes &&
                            canvasAttributes->getTranparencyMode() == BaseCanvasAttributes::DepthPeeling);
  // The planes are set before any prop or batch is built, since the build context holds this same
  // collection.
  updateClipPlanes(*canvas);

  // The drawables of the canvas, nested collections included; parts that share batches apart.
  std::vector<Drawable*> all, drawables;
  bool hasTriad = false;
  CollectionNode::Iterator it(*canvas->getDrawables());
  while (it.traverse())
    if (Drawable* d = it.getNode().tryCast<Drawable>()) {
      all.push_back(d);
      hasTriad = hasTriad || dynamic_cast<TriadDrawable*>(d) != nullptr;
    }
  // Drawables that do not go into a batch are appended to drawables in their canvas order.
  updateBatches(all, drawables);
  // The orientation renderer exists only while a triad is present. It sits one layer above the
  // model, in the bottom-left fifth of the viewport.
  SceneRenderer* orientation = ensureRenderer(orientationName, hasTriad, ModelLayer + 1);
  if (orientation) orientation->getVTKRenderer()->SetViewport(0.0, 0.0, 0.2, 0.2);

  // Props of drawables that went, or whose key now names another drawable, or whose drawable
  // changed: all taken out at once.
  std::unordered_map<std::string, Drawable*> byKey;
  // When two drawables share a key, the later one wins.
  for (Drawable* d : drawables) byKey[propKey(*d)] = d;
  std::vector<PropEntry*> stale;
  std::vector<std::string> gone;
  for (auto& e : _props) {
    auto found = byKey.find(e.first);
    if (found == byKey.end() || e.second.drawable.get() != found->second) {
      stale.push_back(&e.second);
      gone.push_back(e.first);
    } else if (e.second.mTime != found->second->getEffectiveMTime()) {
      stale.push_back(&e.second);
    }
  }
  removeProps(stale);
  for (const std::string& key : gone) _props.erase(key);

  // New and changed drawables get their props, added at once.
  const DrawablePropContext context{*this, _model->getClippingPlanes()};
  std::vector<PropEntry*> built;
  for (Drawable* d : drawables) {
    // operator[] creates an empty entry for a drawable seen for the first time.
    PropEntry& entry = _props[propKey(*d)];
    const uint64_t mTime = d->getEffectiveMTime();
    if (!entry.drawable.isValid() || entry.mTime != mTime) {
      // Harmless on an entry already emptied above: removeProps skips entries with no prop.
      removeProps({&entry});
      entry.drawable = d;
      entry.mTime = mTime;
      entry.prop = DrawablePropFactory::build(*d, context);
      // orientation is non-null here, because any triad set hasTriad before ensureRenderer ran.
      entry.renderer = dynamic_cast<TriadDrawable*>(d) ? orientation->getVTKRenderer() : model;
      built.push_back(&entry);
    } else if (DrawableProp* prop = DrawableProp::SafeDownCast(entry.prop)) {
      DrawablePropFactory::applyAttributes(*prop, *d);
    }
    if (entry.prop) animate(*d, entry.prop);
  }
  addProps(built);

  // The camera is reset under the same conditions that clear the props.
  updateCamera(*canvas, force || newNodes || newCanvas);
  updateOrientationCamera();
  attachRenderers();
  for (SessionExtension* e : _session.getExtensions()) e->sceneUpdated(*this);
}

void DrawableScene::showTitle(const SceneCanvas& canvas, vtkRenderer* renderer) {
  if (!_title) _title = vtkSmartPointer<CanvasTitleActor>::New();
  _title->SetTitle(canvas.getTitle());
  // The title actor is made once and kept hidden while the title is empty.
  _title->SetVisibility(!canvas.getTitle().empty());
  // The backdrop may have come or gone: the title stands in one renderer only.
  for (SceneRenderer* r : getRenderers())
    if (r->getVTKRenderer() != renderer && r->getVTKRenderer()->HasViewProp(_title))
      r->getVTKRenderer()->RemoveViewProp(_title);
  if (!renderer->HasViewProp(_title)) renderer->AddViewProp(_title);
}

void DrawableScene::updateClipPlanes(SceneCanvas& canvas) {
  vtkPlaneCollection* planes = _model->getClippingPlanes();
  // Emptied on every update, so planes removed from the canvas stop clipping.
  planes->RemoveAllItems();
  ClipPlanesAttributes* clip = canvas.hasClipPlanesAttributes();
  CollectionNode* nodes = clip ? clip->hasClippingPlanes() : nullptr;
  if (!nodes) return;
  CollectionNode::Iterator it(*nodes);
  while (it.traverse())
    if (Plane* p = it.getNode().tryCast<Plane>()) {
      auto plane = vtkSmartPointer<vtkPlane>::New();
      plane->SetOrigin(p->getOrigin().data());
      plane->SetNormal(p->getNormal().data());
      planes->AddItem(plane);
    }
}

void DrawableScene::updateCamera(SceneCanvas& canvas, bool force) {
  vtkRenderer* model = _model->getVTKRenderer();
  vtkCamera* active = model->GetActiveCamera();
  Camera* sceneCamera = canvas.hasCamera();
  // 0 stands for no scene camera.
  const uint64_t cameraMTime = sceneCamera ? sceneCamera->getMTime() : 0;
  // Nothing to do when the model renderer still has the camera configured last time and the scene
  // camera has not changed since.
  if (!force && active == _configuredCamera.GetPointer() && cameraMTime == _cameraMTime) return;
  if (sceneCamera) {
    active->SetPosition(sceneCamera->getPosition().data());
    active->SetFocalPoint(sceneCamera->getFocalPoint().data());
    active->SetViewUp(sceneCamera->getViewUp().data());
    active->SetViewAngle(sceneCamera->getViewAngle());
    model->ResetCameraClippingRange();
  } else {
    // Without a scene camera, the view is framed on the props.
    model->ResetCamera();
  }
  _configuredCamera = active;
  _cameraMTime = cameraMTime;
}

void DrawableScene::updateOrientationCamera() {
  SceneRenderer* orientation = hasRenderer(orientationName);
  if (!orientation) return;
  // Only the model camera's direction and view up are copied, so the triad turns with the model
  // but stays the same size.
  vtkCamera* from = _model->getVTKRenderer()->GetActiveCamera();
  vtkCamera* to = orientation->getVTKRenderer()->GetActiveCamera();
  double direction[3];
  from->GetDirectionOfProjection(direction);
  to->SetFocalPoint(0.5, 0.5, 0.5);
  // Looks at (0.5, 0.5, 0.5) from 4 units back along the view direction. For example, direction
  // (0, 0, -1) puts the camera at (0.5, 0.5, 4.5).
  to->SetPosition(0.5 - 4.0 * direction[0], 0.5 - 4.0 * direction[1], 0.5 - 4.0 * direction[2]);
  to->SetViewUp(from->GetViewUp());
  to->SetViewAngle(30.0);
  orientation->getVTKRenderer()->ResetCameraClippingRange();
}

void DrawableScene::animate(const Drawable& drawable, vtkProp* prop) const {
  AnimationAttributes* animation = drawable.hasAnimationAttributes();
  vtkActor* prop3D = vtkActor::SafeDownCast(prop);
  // Only actors with a mapper and enabled animation turn.
  if (!animation || !animation->getAnimationEnabled() || !prop3D || !prop3D->GetMapper()) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
  // The data's own bounds: the prop's would turn with it.
  double bounds[6];
  prop3D->GetMapper()->GetBounds(bounds);
  prop3D->SetOrigin((bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2, (bounds[4] + bounds[5]) / 2);
  // Orientation is reset before rotating, so each update sets an absolute angle instead of adding
  // to the last one.
  prop3D->SetOrientation(0.0, 0.0, 0.0);
  const Vec3& axis = animation->getAxis();
  // The angle is speed times elapsed seconds, wrapped at 360. For example, speed 90 after 5
  // seconds gives 450, which wraps to 90 degrees.
  prop3D->RotateWXYZ(std::fmod(animation->getSpeed() * seconds, 360.0), axis[0], axis[1], axis[2]);
}

void DrawableScene::attachRenderers() {
  if (!_window) return;
  // Called at the end of every update with the current renderers, in getRenderers order.
  for (SceneRenderer* r : getRenderers()) _window->addRenderer(r->getVTKRenderer());
}

}  // namespace kvg
