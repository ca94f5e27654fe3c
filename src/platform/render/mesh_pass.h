#pragma once

#include <SDL.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "core/vector.h"
#include "platform/render/sdl_renderer.h"

namespace twotaps {
class Camera;
struct Material;
struct Mesh;
class MeshRenderer;
class ParticleSystem;
class Scene;
class SceneObject;
}  // namespace twotaps

namespace twotaps::platform::render {

class DrawList;
class RenderTextures;

/// The scene's first active camera (depth-first from its roots), or null.
Camera* findCamera(Scene& scene);

/// An orthographic view: scene positions to output pixels and depth.
struct CameraBasis {
    Vector3 position, right, up, forward;
    /// Output pixels per scene unit.
    float pixelsPerUnit = 1.0f;
    /// Output pixel of the view's centre.
    Vector2 centre;

    CameraBasis(Camera& camera, const CanvasView& view);
    Vector3 toView(Vector3 w) const {
        const Vector3 d = w - position;
        return {Vector3::dot(d, right), Vector3::dot(d, up), Vector3::dot(d, forward)};
    }
    Vector2 toPixels(Vector3 v) const { return {centre.x + v.x * pixelsPerUnit, centre.y - v.y * pixelsPerUnit}; }
};

/// Draws the 3D scene through a camera: meshes flat-shaded and lit, and particles, in painter's
/// order, into a draw list. Keeps its work lists between frames to reuse their memory. Holds
/// references to the list and the renderer's texture cache, which outlive it. Main thread only.
class MeshPass {
public:
    MeshPass(DrawList& list, RenderTextures& textures) : list_(list), textures_(textures) {}

    /// Draws everything under the scene's roots seen by `camera`, clipped to `viewport`.
    void draw(Scene& scene, Camera& camera, const CanvasView& view, const SDL_Rect& viewport);

private:
    // Something the pass draws, in painter's order.
    struct Drawable {
        enum class Kind { Mesh, Particle } kind = Kind::Mesh;
        Vector3 min, max;                      // scene-space bounds
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // output-pixel bounds
        float depth = 0;                       // distance along the view, minus the sort bias
        // Mesh: a range of the frame's vertex list.
        size_t firstVertex = 0;
        size_t vertexCount = 0;
        SDL_Texture* texture = nullptr;
        bool blended = false;
        // Particle: where and how.
        SDL_Rect rect{};
        SDL_Color colour{};
    };
    // A triangle of the mesh being added, with its depth and light.
    struct Face {
        int a, b, c;
        float depth;
        float light;
    };

    void collect(SceneObject& o, const CameraBasis& cam);
    void addMesh(MeshRenderer& renderer3d, const CameraBasis& cam);
    bool projectMesh(const Mesh& mesh, const Matrix4& m, const CameraBasis& cam, Drawable& d);
    void collectFaces(const Mesh& mesh, const Matrix4& m, const Material& mat, const CameraBasis& cam);
    bool emitVertices(const Mesh& mesh, const Material& mat);
    void addParticles(ParticleSystem& system, const CameraBasis& cam);
    bool offViewport(const Drawable& d) const;
    static bool drawnBefore(const Drawable& a, const Drawable& b, Vector3 towardViewer);
    void sortDrawables(const CameraBasis& cam);
    void findOverlaps(const std::vector<int>& byDepth, Vector3 towardViewer);
    void orderDepthFirst(const std::vector<int>& byDepth);
    void flushBatch();

    DrawList& list_;
    RenderTextures& textures_;
    SDL_Rect viewport_{};
    std::vector<SDL_Vertex> vertices_;
    std::vector<Drawable> drawables_;
    std::vector<Vector3> scratchWorld_;
    std::vector<Vector3> scratchView_;
    std::vector<Face> faces_;
    std::vector<std::vector<int>> behind_;
    std::vector<int> order_;
    std::vector<SDL_Vertex> batch_;
    SDL_Texture* batchTexture_ = nullptr;
    bool batchBlended_ = false;
};

}  // namespace twotaps::platform::render
