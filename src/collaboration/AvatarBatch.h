#pragma once
// Draws the avatars' pieces of one renderer (controllers, boxes, lasers, laser spots, labels,
// tool icons, direction markers) as a few merged meshes, one for each look they share: the
// pieces' geometry placed by their actors' matrices, each piece's colour as the colour of its
// points. Sixty participants are then a few dozen draws instead of a thousand actors.
//
// The pieces keep their actors, set up, placed, coloured and shown as before, and stay in their
// renderer (tests, picking and the avatars read them); the batch marks them as showing nothing
// so that the renderer skips them, and draws what they show. A piece it cannot merge (scalar
// colours of its own, several textures, no poly data) it draws through its own actor.
//
// A piece of many points that is small where the eye sees it (its bounding sphere under a
// twentieth of its distance across) is drawn from a coarser copy of its mesh, made once for
// each mesh: sixty avatars' controllers three metres off were a quarter of a million triangles
// an eye for a few hundred pixels.
//
// The look of a merged mesh is a member's: material, texture, opacity, depth test, fog colour
// and translucency mode; members whose ambient and diffuse colours differ keep their colours in
// the look. The merged meshes are rebuilt in the first drawing after the group touched the
// avatars (invalidate), and then only when a shown piece moved, changed or came or went, so
// both eyes draw the same meshes.
//
// Render thread only (the thread that drives the owning interaction state); the GL resources
// of its actors belong to the context of the renderer's window.
#include <map>
#include <string>
#include <vector>

#include <vtkProp.h>
#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>
#include <vtkPolyData.h>

class OpenVRActor;

class AvatarBatch : public vtkProp {
 public:
  static AvatarBatch* New();
  vtkTypeMacro(AvatarBatch, vtkProp);

  // The pieces to draw; each is marked as showing nothing, and one no longer given is drawn by
  // its own actor again.
  void setMembers(const std::vector<OpenVRActor*>& members);
  size_t memberCount() const { return _members.size(); }
  // The next drawing looks at the members again.
  void invalidate() { _checked = false; }

  // A piece's bounding sphere under this fraction of its distance from the eye across is drawn
  // coarse; only pieces of more points than CoarsePoints, untextured.
  static constexpr double CoarseAngle = 0.05;
  static constexpr vtkIdType CoarsePoints = 200;
  // The coarse copy of a mesh (the same mesh when it is not worth one); kept while it lives.
  vtkPolyData* coarseCopy(vtkPolyData* data);

  // The merged meshes drawn by the last drawing (empty looks left out), and the pieces drawn
  // through their own actors (for tests and the curious).
  int meshCount() const;
  int ownDrawCount() const { return int(_unmerged.size()); }

  int RenderOpaqueGeometry(vtkViewport* viewport) override;
  int RenderTranslucentPolygonalGeometry(vtkViewport* viewport) override;
  vtkTypeBool HasTranslucentPolygonalGeometry() override;
  vtkTypeBool HasOpaqueGeometry() override;
  void SetPropertyKeys(vtkInformation* keys) override;
  void ReleaseGraphicsResources(vtkWindow* window) override;
  double* GetBounds() override;

 protected:
  AvatarBatch();
  ~AvatarBatch() override;

 private:
  AvatarBatch(const AvatarBatch&) = delete;
  void operator=(const AvatarBatch&) = delete;

  // What a member showed at the last rebuild; a difference rebuilds.
  struct Shown {
    bool visible = false;
    void* texture = nullptr;
    double matrix[16];
    unsigned long propertyTime = 0;
    unsigned long dataTime = 0;
    void* data = nullptr;
    bool coarse = false;
  };
  struct Coarse {
    vtkWeakPointer<vtkPolyData> source;
    unsigned long time = 0;
    vtkSmartPointer<vtkPolyData> copy;
  };
  struct Mesh {
    vtkSmartPointer<OpenVRActor> actor;
    vtkSmartPointer<vtkPolyData> data;
    bool used = false;
  };
  // Brings the meshes up to the members when something they show changed.
  void refresh(vtkViewport* viewport);
  bool changed();
  // Whether the member is to be drawn coarse from the eye of the last drawing.
  bool coarseFor(const Shown& shown, vtkPolyData* data) const;
  void rebuild();

  std::vector<vtkSmartPointer<OpenVRActor>> _members;
  std::vector<Shown> _shown;
  std::map<std::string, Mesh> _meshes;
  std::vector<OpenVRActor*> _unmerged;  // shown members drawn by their own actors
  bool _checked = false;
  bool _membersChanged = false;
  std::map<vtkPolyData*, Coarse> _coarse;
  double _eye[3] = {0.0, 0.0, 0.0};
  bool _eyeKnown = false;
  double _bounds[6];
};
