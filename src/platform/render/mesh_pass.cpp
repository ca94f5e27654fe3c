/*
 * Turns the scene's meshes and particles into draw-list commands that come out right without a
 * depth buffer. draw() runs three stages in a fixed order: collecting fills vertices_ and
 * drawables_, sorting works out order_, and a last loop merges neighbours in that order into
 * batches. A mesh's Drawable names a range of vertices_, while order_ and behind_ hold indices
 * into drawables_, so neither list may change between sorting and drawing. The scratch lists serve
 * one mesh at a time: projectMesh fills the positions, collectFaces picks triangles from them, and
 * emitVertices reads both.
 */
#include "platform/render/mesh_pass.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "core/mesh.h"
#include "core/scene.h"
#include "core/ui.h"
#include "platform/render/draw_list.h"
#include "platform/render/render_basics.h"
#include "platform/render/render_textures.h"

namespace twotaps::platform::render {

namespace {

// Shading: faces facing up get the full colour; sides get less, the ones turned to the left of
// the screen more than the ones turned to the right, so the three visible faces of a box differ.
constexpr float kAmbient = 0.70f;
// The three terms are summed in collectFaces. With the camera level, a face pointing straight up
// gets 0.70 + 0.30 = 1.0, one turned fully to the screen's left 0.70 + 0.16 = 0.86, and one turned
// fully to the right 0.70 - 0.16 = 0.54.
constexpr float kUpLight = 0.30f;
constexpr float kSideLight = 0.16f;

}  // namespace

Camera* findCamera(Scene& scene) {
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<Camera*(SceneObject&)> search = [&](SceneObject& o) -> Camera* {
        // An inactive or destroyed object ends the search of its whole branch, so a camera below
        // it is not found.
        if (!o.activeInHierarchy() || o.isDestroyed()) return nullptr;
        if (auto* c = o.get<Camera>(); c && c->isActiveAndEnabled()) return c;
        for (SceneObject* child : o.children())
            if (Camera* c = search(*child)) return c;
        return nullptr;
    };
    for (SceneObject* root : scene.roots())
        if (Camera* c = search(*root)) return c;
    return nullptr;
}

// A camera size of 5 makes the design canvas's height span 10 scene units. Sizes below 1e-4, zero
// and negative ones included, count as 1e-4, which keeps the division finite.
CameraBasis::CameraBasis(Camera& camera, const CanvasView& view) {
    const Quaternion q = camera.object().rotation();
    position = camera.object().position();
    right = q.rotate({1, 0, 0});
    up = q.rotate({0, 1, 0});
    forward = q.rotate({0, 0, 1});
    // The camera's size is half the height of the design canvas: a taller or wider screen shows
    // more of the scene around the same centre, at the same scale.
    pixelsPerUnit = kCanvasHeight * view.scale * 0.5f / std::max(1e-4f, camera.size);
    centre = view.toPixels({view.canvasWidth * 0.5f, view.canvasHeight * 0.5f});
}

// Collecting -----------------------------------------------------------------------------------

void MeshPass::collect(SceneObject& o, const CameraBasis& cam) {
    // The same test as in findCamera: a hidden object takes its children with it.
    if (!o.activeInHierarchy() || o.isDestroyed()) return;
    for (const auto& c : o.components()) {
        if (!c->isActiveAndEnabled()) continue;
        if (auto* mr = dynamic_cast<MeshRenderer*>(c.get()))
            addMesh(*mr, cam);
        else if (auto* ps = dynamic_cast<ParticleSystem*>(c.get()))
            addParticles(*ps, cam);
    }
    // The order of this walk decides between drawables of equal depth, because the depth sort is
    // stable.
    for (SceneObject* child : o.children()) collect(*child, cam);
}

// Uses the exact bounds, not the rounded ones. Bounds that only touch an edge of the viewport
// count as visible.
bool MeshPass::offViewport(const Drawable& d) const {
    return d.x1 < static_cast<float>(viewport_.x) || d.y1 < static_cast<float>(viewport_.y) ||
           d.x0 > static_cast<float>(viewport_.x + viewport_.w) || d.y0 > static_cast<float>(viewport_.y + viewport_.h);
}

// The steps share state and must stay in this order: projectMesh fills the scratch positions and
// the bounds, collectFaces turns them into faces_, and emitVertices appends those to vertices_.
void MeshPass::addMesh(MeshRenderer& renderer3d, const CameraBasis& cam) {
    MeshFilter* filter = renderer3d.get<MeshFilter>();
    if (!filter || !filter->sharedMesh) return;
    const Mesh& mesh = *filter->sharedMesh;
    if (mesh.vertices.empty() || mesh.triangles.size() < 3) return;
    // A renderer without a material is drawn with a default-constructed one.
    const Material* material = renderer3d.firstMaterial();
    const Material fallback;
    const Material& mat = material ? *material : fallback;
    const Matrix4& m = renderer3d.object().localToWorld();
    Drawable d;
    if (!projectMesh(mesh, m, cam, d)) return;
    // Depth is taken at the middle of the scene-space bounds. A positive sortBias makes the mesh
    // count as nearer, so it is drawn later, but only where depth decides: the separating planes
    // in drawnBefore ignore it.
    d.depth = cam.toView((d.min + d.max) * 0.5f).z - renderer3d.sortBias;
    if (cam.toView(d.max).z < 0 && cam.toView(d.min).z < 0) return;  // behind the camera
    // Texture coordinates are used only when there is one for each vertex. emitVertices repeats
    // this test, so the two must agree.
    const bool useUv = mat.texture && mesh.uv.size() == mesh.vertices.size();
    d.texture = useUv ? textures_.upload(mat.texture, 0) : nullptr;
    // Read before emitVertices appends, so that the range starts at this mesh's first vertex.
    d.firstVertex = vertices_.size();
    collectFaces(mesh, m, mat, cam);
    const bool translucentVertex = emitVertices(mesh, mat);
    d.vertexCount = vertices_.size() - d.firstVertex;
    d.blended = mat.colour.a < 1.0f || translucentVertex;
    // A mesh whose triangles were all rejected adds no drawable.
    if (d.vertexCount > 0) drawables_.push_back(d);
}

// The mesh's vertices in scene space and in output pixels (with view depth), and its bounds in
// both. False when nothing of it can show.
bool MeshPass::projectMesh(const Mesh& mesh, const Matrix4& m, const CameraBasis& cam, Drawable& d) {
    const size_t n = mesh.vertices.size();
    scratchWorld_.resize(n);
    scratchView_.resize(n);
    // Inverted bounds: the first vertex replaces both ends.
    d.min = {1e30f, 1e30f, 1e30f};
    d.max = {-1e30f, -1e30f, -1e30f};
    d.x0 = d.y0 = 1e30f;
    d.x1 = d.y1 = -1e30f;
    for (size_t i = 0; i < n; ++i) {
        const Vector3 w = m.transformPoint(mesh.vertices[i]);
        scratchWorld_[i] = w;
        const Vector3 v = cam.toView(w);
        const Vector2 p = cam.toPixels(v);
        // Only the drawn position is rounded to whole pixels; the bounds below keep the exact one.
        // A vertex shared by several triangles is rounded once, so they still meet there.
        scratchView_[i] = {std::round(p.x), std::round(p.y), v.z};
        for (int k = 0; k < 3; ++k) d.min[k] = std::min(d.min[k], w[k]), d.max[k] = std::max(d.max[k], w[k]);
        d.x0 = std::min(d.x0, p.x), d.x1 = std::max(d.x1, p.x);
        d.y0 = std::min(d.y0, p.y), d.y1 = std::max(d.y1, p.y);
    }
    // Off screen, or a broken transform (an object flung to infinity): nothing to draw.
    return std::isfinite(d.x0 + d.x1 + d.y0 + d.y1) && !offViewport(d);
}

// The triangles that face the viewer, lit, far ones first (for meshes that are not convex).
void MeshPass::collectFaces(const Mesh& mesh, const Matrix4& m, const Material& mat, const CameraBasis& cam) {
    const size_t n = mesh.vertices.size();
    const bool hasNormals = mesh.normals.size() == n;
    faces_.clear();
    // One or two indices left over at the end of the list are ignored.
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        const int ia = mesh.triangles[t], ib = mesh.triangles[t + 1], ic = mesh.triangles[t + 2];
        // A triangle that names a missing vertex is dropped before the scratch positions are read,
        // where it would reach outside them.
        if (ia < 0 || ib < 0 || ic < 0 || static_cast<size_t>(ia) >= n || static_cast<size_t>(ib) >= n ||
            static_cast<size_t>(ic) >= n)
            continue;
        const Vector3 a = scratchWorld_[ia], b = scratchWorld_[ib], c = scratchWorld_[ic];
        Vector3 normal = Vector3::cross(b - a, c - a);
        const float len = normal.length();
        // The cross product's length is twice the triangle's area. A collapsed triangle has no
        // direction, and dividing by its length would spoil the normal.
        if (len < 1e-12f) continue;
        normal = normal / len;
        // The mesh's own normal at the first corner decides which side is outside, whatever the
        // winding. Without normals the winding alone decides.
        if (hasNormals && Vector3::dot(normal, m.transformVector(mesh.normals[ia])) < 0) normal = -normal;
        if (Vector3::dot(normal, cam.forward) > -1e-4f) continue;  // facing away or edge-on
        float light = 1.0f;
        if (mat.lit)
            light =
                std::clamp(kAmbient + kUpLight * normal.y - kSideLight * Vector3::dot(normal, cam.right), 0.0f, 1.0f);
        // The depth is the mean of the corners: 4, 5 and 6 give 5. It orders the triangles within
        // this mesh only.
        faces_.push_back({ia, ib, ic, (scratchView_[ia].z + scratchView_[ib].z + scratchView_[ic].z) / 3.0f, light});
    }
    // Stable, so triangles of equal depth keep the mesh's order and do not swap from frame to
    // frame.
    std::stable_sort(faces_.begin(), faces_.end(), [](const Face& x, const Face& y) { return x.depth > y.depth; });
}

// The collected faces as coloured vertices of the frame's list; true if any came out translucent.
bool MeshPass::emitVertices(const Mesh& mesh, const Material& mat) {
    const size_t n = mesh.vertices.size();
    const bool useColours = mat.vertexColours && mesh.colors32.size() == n;
    const bool useUv = mat.texture && mesh.uv.size() == n;
    float bottom = 0.0f, height = 0.0f;
    // Side shading runs from the lowest to the highest vertex in the mesh's own space. When it is
    // off, or the mesh is flat, height stays 0 and no face counts as a side, which also avoids
    // dividing by zero below.
    if (mat.lit && mat.sideShade > 0.0f) {
        float top = -1e30f;
        bottom = 1e30f;
        for (const Vector3& v : mesh.vertices) bottom = std::min(bottom, v.y), top = std::max(top, v.y);
        height = top - bottom;
    }
    bool translucent = false;
    for (const Face& f : faces_) {
        // A face is a side when its corners differ in scene height; level faces such as a box's
        // top keep their full light.
        const bool side = height > 0.0f && std::fabs(scratchWorld_[f.a].y - scratchWorld_[f.b].y) +
                                                   std::fabs(scratchWorld_[f.b].y - scratchWorld_[f.c].y) >
                                               1e-4f;
        for (int idx : {f.a, f.b, f.c}) {
            Colour c = mat.colour;
            if (useColours) c = times(c, Colour(mesh.colors32[idx]));
            float light = f.light;
            // With a sideShade of 0.4 the light is multiplied by 0.6 at the bottom, 0.8 halfway up
            // and 1.0 at the top.
            if (side) light *= 1.0f - mat.sideShade * (1.0f - (mesh.vertices[idx].y - bottom) / height);
            // Light darkens the colour only; alpha passes through.
            c = {c.r * light, c.g * light, c.b * light, c.a};
            SDL_Vertex v;
            v.position = {scratchView_[idx].x, scratchView_[idx].y};
            v.color = toSdl(c);
            if (v.color.a < 255) translucent = true;
            // Mesh coordinates count v upwards and SDL counts it downwards: 0.25 becomes 0.75.
            v.tex_coord = useUv ? SDL_FPoint{mesh.uv[idx].x, 1.0f - mesh.uv[idx].y} : SDL_FPoint{0, 0};
            vertices_.push_back(v);
        }
    }
    return translucent;
}

void MeshPass::addParticles(ParticleSystem& system, const CameraBasis& cam) {
    for (const ParticleSystem::Particle& p : system.particles()) {
        // A particle without a lifetime counts as finished: t is 1, its alpha comes out as 0 and
        // it is skipped below.
        const float t = p.lifetime > 0 ? std::clamp(p.age / p.lifetime, 0.0f, 1.0f) : 1.0f;
        // Size changes evenly with age, alpha slowly at first: halfway through, an endSize of 0.5
        // gives 0.75 of the size, and 0.75 of the alpha is left.
        const float size = p.size * (1.0f + (system.endSize - 1.0f) * t);
        const float alpha = p.colour.a * (1.0f - t * t);
        if (size <= 0.0f || alpha <= 0.0f) continue;
        const Vector3 v = cam.toView(p.position);
        // Must come before snapped(), whose rounding to whole numbers has no meaningful result for
        // infinity or NaN.
        if (v.z < 0 || !std::isfinite(v.x + v.y + size)) continue;
        const Vector2 c = cam.toPixels(v);
        // The smallest radius makes the square 1.5 pixels wide, which still covers at least one
        // pixel after rounding.
        const float r = std::max(0.75f, size * 0.5f * cam.pixelsPerUnit);
        Drawable d;
        d.kind = Drawable::Kind::Particle;
        d.min = p.position - Vector3{size, size, size} * 0.5f;
        d.max = p.position + Vector3{size, size, size} * 0.5f;
        d.x0 = c.x - r, d.x1 = c.x + r, d.y0 = c.y - r, d.y1 = c.y + r;
        if (offViewport(d)) continue;
        d.depth = v.z;
        d.rect = snapped(d.x0, d.y0, d.x1, d.y1);
        d.colour = toSdl(p.colour.withAlpha(alpha));
        drawables_.push_back(d);
    }
}

// Ordering -------------------------------------------------------------------------------------

// True if `a` must be drawn before `b`: a plane between their bounds (in scene axes, the vertical
// first) has `b` on the viewer's side. Bounds that overlap fall back to depth.
bool MeshPass::drawnBefore(const Drawable& a, const Drawable& b, Vector3 towardViewer) {
    // Boxes that overlap by up to this much still count as separated, so an object resting on
    // another is ordered by the plane between them in spite of rounding errors.
    constexpr float kTouch = 1e-3f;
    for (int axis : {1, 0, 2}) {
        const float v = towardViewer[axis];
        // Seen edge-on, a plane across this axis has neither side nearer the viewer, so it cannot
        // decide.
        if (std::fabs(v) < 1e-6f) continue;
        // Seen from above, v is positive on the vertical axis: a box spanning 0 to 1 is drawn
        // before one spanning 1 to 2.
        if (a.max[axis] <= b.min[axis] + kTouch) return v > 0;
        if (b.max[axis] <= a.min[axis] + kTouch) return v < 0;
    }
    return a.depth > b.depth;
}

// Painter's order: objects whose pictures overlap are ordered by drawnBefore; the rest keep the
// far-to-near order of their depth.
void MeshPass::sortDrawables(const CameraBasis& cam) {
    const int n = static_cast<int>(drawables_.size());
    std::vector<int> byDepth(n);
    std::iota(byDepth.begin(), byDepth.end(), 0);
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [&](int a, int b) { return drawables_[a].depth > drawables_[b].depth; });
    // The camera looks along forward, so its opposite points at the viewer.
    findOverlaps(byDepth, -cam.forward);
    orderDepthFirst(byDepth);
}

// behind_[i]: the drawables whose pictures overlap drawable i's and that must be drawn before it.
void MeshPass::findOverlaps(const std::vector<int>& byDepth, Vector3 towardViewer) {
    const int n = static_cast<int>(drawables_.size());
    std::vector<int> byLeft = byDepth;
    // Sorted by left edge, with the index settling ties, so that the inner loop can stop early.
    std::sort(byLeft.begin(), byLeft.end(), [&](int a, int b) {
        return drawables_[a].x0 < drawables_[b].x0 || (drawables_[a].x0 == drawables_[b].x0 && a < b);
    });
    // Only ever grows, which keeps the inner lists' memory. Entries from n onwards may be left
    // from a fuller frame and are not read.
    if (static_cast<int>(behind_.size()) < n) behind_.resize(n);
    for (int i = 0; i < n; ++i) behind_[i].clear();
    for (int i = 0; i < n; ++i) {
        const Drawable& a = drawables_[byLeft[i]];
        for (int j = i + 1; j < n; ++j) {
            const Drawable& b = drawables_[byLeft[j]];
            // Later entries start at least as far right, so none of them can overlap either: if a
            // spans 0 to 10, the search ends at the first one starting at 10 or more.
            if (b.x0 >= a.x1) break;
            if (b.y0 >= a.y1 || a.y0 >= b.y1) continue;
            if (drawnBefore(a, b, towardViewer))
                behind_[byLeft[j]].push_back(byLeft[i]);
            else
                behind_[byLeft[i]].push_back(byLeft[j]);
        }
    }
}

// Depth-first: everything behind an object is drawn before it; a cycle is cut where found.
void MeshPass::orderDepthFirst(const std::vector<int>& byDepth) {
    order_.clear();
    std::vector<uint8_t> state(byDepth.size(), 0);  // 0 new, 1 in progress, 2 done
    // An explicit stack instead of recursion, so a long chain of overlaps cannot exhaust the call
    // stack. Each entry holds a drawable and the next position in its behind_ list.
    std::vector<std::pair<int, size_t>> stack;
    for (int start : byDepth) {
        if (state[start]) continue;
        stack.emplace_back(start, 0);
        state[start] = 1;
        while (!stack.empty()) {
            // These refer into the stack, and emplace_back may move its storage. So `next` is
            // advanced before the push, and the loop fetches the top entry again afterwards.
            auto& [node, next] = stack.back();
            if (next < behind_[node].size()) {
                const int dep = behind_[node][next++];
                // A state of 2 means already placed. A state of 1 means the chain leads back to
                // itself: that demand is dropped, which cuts the cycle.
                if (state[dep] == 0) {
                    state[dep] = 1;
                    stack.emplace_back(dep, 0);
                }
                continue;
            }
            state[node] = 2;
            // Reached once everything behind the node is placed: if B is behind A and C behind B,
            // the order is C, B, A.
            order_.push_back(node);
            stack.pop_back();
        }
    }
}

// Drawing --------------------------------------------------------------------------------------

void MeshPass::flushBatch() {
    // The list copies the vertices, so the batch can be emptied straight away. Also called with
    // nothing collected, as between two particles in a row.
    list_.triangles(batchTexture_, batch_.data(), batch_.size(), batchBlended_);
    batch_.clear();
}

void MeshPass::draw(Scene& scene, Camera& camera, const CanvasView& view, const SDL_Rect& viewport) {
    viewport_ = viewport;
    const CameraBasis cam(camera, view);
    vertices_.clear();
    drawables_.clear();
    for (SceneObject* root : scene.roots()) collect(*root, cam);
    // Leaves before the clip is set: an empty scene adds no commands at all.
    if (drawables_.empty()) return;
    sortDrawables(cam);
    list_.setClip(&viewport_);
    batch_.clear();
    for (int index : order_) {
        const Drawable& d = drawables_[index];
        if (d.kind == Drawable::Kind::Particle) {
            // The triangles collected so far lie behind this particle and must enter the list
            // first.
            flushBatch();
            list_.copy(textures_.particle(), nullptr, d.rect, d.colour);
            continue;
        }
        // Only neighbours in the painter's order are merged. Gathering all meshes of one texture
        // would save commands but break the order.
        if (!batch_.empty() && (batchTexture_ != d.texture || batchBlended_ != d.blended)) flushBatch();
        batchTexture_ = d.texture;
        batchBlended_ = d.blended;
        batch_.insert(batch_.end(), vertices_.begin() + static_cast<std::ptrdiff_t>(d.firstVertex),
                      vertices_.begin() + static_cast<std::ptrdiff_t>(d.firstVertex + d.vertexCount));
    }
    flushBatch();
}

}  // namespace twotaps::platform::render
