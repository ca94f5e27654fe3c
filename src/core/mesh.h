#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/colour.h"
#include "core/component.h"
#include "core/random.h"
#include "core/texture.h"
#include "core/vector.h"

namespace twotaps {

/// Triangles with per-vertex positions, normals, texture coordinates and Colour32 colours.
struct Mesh {
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector2> uv;
    std::vector<Colour32> colors32;
    std::vector<int> triangles;

    /// The standard cube: 1 × 1 × 1 about the origin, 24 vertices, four per face. Faces by vertex:
    /// {0, 1, 2, 3} front (+z), {4, 5, 8, 9} top (+y), {6, 7, 10, 11} back (−z),
    /// {12, 13, 14, 15} bottom (−y), {16, 17, 18, 19} left (−x), {20, 21, 22, 23} right (+x).
    static std::shared_ptr<Mesh> cube();
    /// A low-poly sphere of radius 0.5 (flat shaded).
    static std::shared_ptr<Mesh> sphere(int segments = 14, int rings = 9);
    /// A flat square on the x-z plane, 1 × 1, facing up.
    static std::shared_ptr<Mesh> quad();
};

/// How a surface looks: a colour, optionally a texture, optionally the mesh's vertex colours.
struct Material {
    Colour colour = Colour::white();
    std::shared_ptr<Texture> texture;
    /// Multiply by the mesh's Colour32 vertex colours.
    bool vertexColours = false;
    /// Lighting on (faces facing up are lighter than sides) or flat colour.
    bool lit = true;
    /// Side faces darken toward the mesh's bottom by this fraction: a soft contact shadow that
    /// keeps stacked blocks of one colour apart (0: flat sides).
    float sideShade = 0.0f;
};

/// The mesh of an object. Reading `mesh()` gives the object its own copy on first access, so
/// changing it (colours, texture coordinates) leaves objects that share the original unchanged.
class MeshFilter final : public Component {
public:
    std::shared_ptr<Mesh> sharedMesh;
    Mesh* mesh();

private:
    bool ownCopy_ = false;
};

/// Draws the object's mesh. Hidden while not enabled (walls without a wall, collected gems).
/// `material()` gives the object its own copy of its first material on first access.
class MeshRenderer final : public Component {
public:
    std::vector<std::shared_ptr<Material>> sharedMaterials;
    Material& material();
    const Material* firstMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials.front().get(); }
    /// Added to the painter's sort key (scene units toward the camera) for objects that must be
    /// drawn over neighbours at the same depth.
    float sortBias = 0.0f;

private:
    bool ownCopy_ = false;
};

/// An orthographic camera. It looks along its object's +z axis with +y up; `size` is half the
/// view's height in scene units.
class Camera final : public Component {
public:
    float size = 6.0f;
    std::optional<Colour> clearColour;
};

/// A simple particle effect: emits while `emitting`, particles move under gravity, shrink and
/// fade. Simulated in the frame step with a generator of its own (drawing never changes the
/// game's random draws).
class ParticleSystem final : public Component {
public:
    Colour startColour = Colour::white();
    /// Particles per second while emitting.
    float rate = 20.0f;
    float lifetime = 1.0f;
    float startSpeed = 1.0f;
    float startSize = 0.15f;
    /// Size at the end of a particle's life, as a fraction of its start size.
    float endSize = 0.0f;
    /// Directions spread over a cone about `direction`, `spread` degrees from it (180: a sphere).
    Vector3 direction{0, 1, 0};
    float spread = 30.0f;
    Vector3 gravity{0, -2.0f, 0};
    /// Spawn points lie within this radius of the object's position.
    float radius = 0.1f;
    int maxParticles = 256;

    struct Particle {
        Vector3 position;
        Vector3 velocity;
        float age;
        float lifetime;
        float size;
        Colour colour;
    };

    bool emitting() const { return emitting_; }
    void setEmission(bool on) { emitting_ = on; }
    /// Emits `count` particles at once.
    void burst(int count);
    const std::vector<Particle>& particles() const { return particles_; }

protected:
    void awake() override;
    void update() override;

private:
    void spawnOne();
    std::vector<Particle> particles_;
    bool emitting_ = true;
    float carry_ = 0.0f;
    Random random_;
};

}  // namespace twotaps
