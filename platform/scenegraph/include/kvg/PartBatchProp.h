#pragma once
// Draws many parts of one kind and look (batchKey) through one mapper: their geometry merged
// into one poly data, each part's colour (the highlight colour while highlighted) as the colours
// of its points, hidden parts left out. Thousands of parts are then a few draw calls instead of
// one actor each.
//
// Each part keeps a member prop, built as a part's own prop is (DrawablePropFactory) but never
// drawn: it says what the batch shows of the part, and picking and the part widgets find and
// name parts by it (members are DrawableProps with the part's name and key; a batch is not).
// Members of one geometry (point parts of one size) share one mapper, as they are never drawn.
// setParts reuses the member of a part that did not change, even when a new set of nodes brought
// it (the server sends its whole scene for each change), and rebuilds the merged geometry only
// when a member changed, came or went.
//
// Parts that keep their own prop (batchKey empty): translucent ones (their order matters),
// animated ones (they turn on their own), and plane sections cut from a volume (coloured by
// its data).
//
// A batch of point parts tessellates its spheres for their size on screen: each drawing measures
// the largest sphere of the batch in pixels of the view drawn and draws the coarsest resolution
// whose facets along its equator stay within a pixel (never finer than a part's own prop). A
// finer resolution is taken at once; a coarser one only once the spheres have shrunk well below
// the border, in several drawings in a row, so that a size near a border, or views of different
// sizes drawing the same batch, do not flip the geometry from frame to frame. A new batch starts
// as dots, so that its first drawing takes what its size asks at once and thousands of small
// parts never hold (nor upload) the finest spheres' geometry.
//
// The spheres of a scene's point parts share a budget of triangles (SphereTriangles): the scene
// gives each batch its share, by its parts. A batch whose spheres would take more at the
// resolution their size on screen asks draws them as impostors instead: one point a part, which
// the GPU widens to a triangle facing the eye, and whose fragments are ray-cast onto the sphere
// (its normal, lit as the triangles are, and its depth), so that thousands of parts near the eye
// cost a frame a point and a disc of pixels each, not a sphere's triangles. An impostor is exact
// at any size. While a sphere reaches the eye (whose ray would start inside it), or while clip
// planes cut the scene (an impostor's triangle is clipped by its centre, not where the plane cuts
// its sphere), the batch takes the coarsest spheres over the budget instead.
//
// Spheres under a pixel across are drawn as dots: one pixel a part, in the tone its lit sphere
// shows on average (its highlight colour while highlighted), at the depth of the sphere's front
// so that a part half sunk into a surface shows as its sphere does. A sphere that small lights at
// most the one pixel whose centre it covers, and costs the rasteriser a sphere's triangles for
// it; a dot costs one vertex. Line parts, plane sections and plane probes take dots alike once
// the sphere round each part's lines is under a pixel across (a dot in its line colour, which
// the head light shows whole, at the front of that sphere), and their own lines otherwise.
//
// Threads: setParts runs on the thread that updates the scene (the session's owner); the render
// thread only draws the batch and reads its members.
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <vtkOpenGLActor.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "kvg/DrawableProp.h"
#include "kvg/DrawablePropFactory.h"
#include "kvg/PartDrawable.h"

namespace kvg {

class PartBatchProp : public vtkOpenGLActor {
 public:
  static PartBatchProp* New();
  vtkTypeMacro(PartBatchProp, vtkOpenGLActor);

  // Parts of equal keys may share a batch; empty for a part that keeps a prop of its own.
  static std::string batchKey(const PartDrawable& part);
  // The most parts a scene puts in one batch: a change rebuilds the geometry of its batch only,
  // and thousands of parts are still a few draw calls.
  static constexpr size_t MaxParts = 1024;

  struct Part {
    std::string key;  // the prop key the scene knows the part by
    PartDrawable* drawable;
  };
  // Brings the batch to these parts, in this order; true when what it draws changed.
  bool setParts(const std::vector<Part>& parts, const DrawablePropContext& context);

  const std::vector<vtkSmartPointer<DrawableProp>>& getMembers() const { return _memberProps; }
  // The member of the part with that key, or null.
  DrawableProp* findMember(const std::string& key) const;
  // The merged geometry drawn (for tests and the curious).
  vtkPolyData* getMergedData() const { return _merged; }

  // The resolution its point parts' spheres are drawn at now: Dots while they are drawn as dots,
  // Impostors while as impostors; for other parts 0 while their own geometry is drawn.
  int getResolution() const { return _resolution; }
  // The resolutions that stand for dots and for impostors.
  static constexpr int Dots = 1;
  static constexpr int Impostors = 2;
  // The largest radius in pixels of spheres drawn as dots: a pixel across.
  static constexpr double DotRadius = 0.5;
  // The resolution for spheres of the given largest radius in pixels when `current` is drawn
  // now: the coarsest whose chords are at most a pixel long, kept while the spheres would still
  // need more than three quarters of the next coarser one; the finest when none is fine enough.
  // A radius that is not a positive number keeps `current`.
  static int chooseResolution(const std::vector<int>& resolutions, double radiusPixels, int current);
  // As chooseResolution, with Dots below DotRadius: taken from spheres only once the radius is
  // three quarters of that, left as soon as it reaches it. Without resolutions (parts other than
  // point parts) dots or 0, their own geometry.
  static int chooseRepresentation(const std::vector<int>& resolutions, double radiusPixels, int current);

  // The triangles a scene's point parts' spheres may take in all, and this batch's share of them
  // (all of them by default). Set on the thread that updates the scene.
  static constexpr long SphereTriangles = 500000;
  void setTriangleBudget(long triangles) { _triangleBudget = triangles; }
  long getTriangleBudget() const { return _triangleBudget; }

  // Render thread: tessellates point parts for this view (or takes dots or impostors; other
  // parts take dots or their own geometry), then draws.
  void Render(vtkRenderer* renderer, vtkMapper* mapper) override;
  // Render thread (the context current): the impostors' buffers and shaders go with the rest.
  void ReleaseGraphicsResources(vtkWindow* window) override;

  // The drawable props among the props, a batch's members in place of the batch, in order.
  static void collectDrawableProps(vtkPropCollection* props, std::vector<DrawableProp*>& out);

 protected:
  PartBatchProp();
  ~PartBatchProp() override;

 private:
  PartBatchProp(const PartBatchProp&) = delete;
  void operator=(const PartBatchProp&) = delete;

  // What a member prop was built from: equal looks give equal props.
  struct Look {
    std::string name;
    int type = 0;
    Vec3 p[3];
    double size = 0.0;
    Vec3 color;
    double lineWidth = 1.0;
    bool visible = true, highlight = false, advanced = false, axis = false;
    bool operator==(const Look& o) const;
  };
  struct Member {
    std::string key;
    Look look;
    std::array<double, 4> sphere{};  // round a part other than a point part: centre, radius
  };
  static Look lookOf(const PartDrawable& part);
  void rebuild();
  // Puts the dots' shader code and their radii's attribute in place, or takes them away.
  void useDotShader(bool dots);
  // Render thread, inside the batch's drawing: gives the dots' shader the eye's place.
  void setDotUniforms(vtkObject* mapper, unsigned long event, void* program);
  // The largest of the parts' radii in pixels of the view the renderer draws now; infinite
  // when one reaches the eye, negative when none is in front of it or the view is unknown.
  // Also keeps the eye's place in the batch's coordinates for the dots (_eye).
  double largestProjectedRadius(vtkRenderer* renderer);

  std::vector<Member> _members;
  std::vector<vtkSmartPointer<DrawableProp>> _memberProps;  // index for index with _members
  std::unordered_map<std::string, size_t> _byKey;
  // The members' mappers, one for each geometry they share (see DrawablePropContext).
  std::map<vtkPolyData*, vtkSmartPointer<vtkPolyDataMapper>> _memberMappers;
  vtkSmartPointer<vtkPolyData> _merged;
  // Draws _merged as impostors (point parts only; made with the batch's mapper).
  vtkSmartPointer<vtkPolyDataMapper> _impostorMapper;
  // Each shown part's sphere (a point part's own, round the geometry of others): centre and
  // radius in the batch's coordinates; the resolution drawn, and how many drawings in a row
  // asked for a coarser one (the finest asked).
  std::vector<std::array<double, 4>> _spheres;
  int _resolution = -1;  // none chosen yet
  long _triangleBudget = SphereTriangles;
  int _coarserRuns = 0, _coarserWanted = 0;
  // The eye of the view drawn now, in the batch's coordinates (render thread).
  float _eye[3] = {0.0f, 0.0f, 0.0f};
  // The shader's dot code is in place.
  bool _dotShader = false;
};

}  // namespace kvg
