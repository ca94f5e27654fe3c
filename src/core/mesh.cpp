/*
 * Builds stock meshes in code, gives objects private copies of what they share, and simulates
 * particles frame by frame. Objects may point at one mesh or material until mesh() or material()
 * swaps in a copy on first use. A particle system seeds its generator in awake; burst and update
 * then both create particles through spawnOne, which enforces the cap.
 */
#include "core/mesh.h"

#include <cmath>
#include <numbers>

#include "core/engine.h"

namespace twotaps {

std::shared_ptr<Mesh> Mesh::cube() {
    // Built on the first call and kept. Callers get a deep copy of it, so recolouring one cube
    // cannot alter the next.
    static const std::shared_ptr<const Mesh> shared = [] {
        auto m = std::make_shared<Mesh>();
        m->vertices.resize(24);
        m->normals.resize(24);
        m->uv.resize(24);
        // Each face: vertex indices of its bottom-left, bottom-right, top-left and top-right
        // corners as seen from outside, its corners and its normal.
        struct Face {
            int bl, br, tl, tr;
            Vector3 pbl, pbr, ptl, ptr, n;
        };
        const float h = 0.5f;
        const Face faces[6] = {
            {0, 1, 2, 3, {h, -h, h}, {-h, -h, h}, {h, h, h}, {-h, h, h}, {0, 0, 1}},           // front (+z)
            {8, 9, 4, 5, {-h, h, -h}, {h, h, -h}, {-h, h, h}, {h, h, h}, {0, 1, 0}},           // top (+y)
            {10, 11, 6, 7, {-h, -h, -h}, {h, -h, -h}, {-h, h, -h}, {h, h, -h}, {0, 0, -1}},    // back (−z)
            {12, 14, 15, 13, {-h, -h, h}, {h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {0, -1, 0}},  // bottom (−y)
            {16, 18, 19, 17, {-h, -h, -h}, {-h, -h, h}, {-h, h, -h}, {-h, h, h}, {-1, 0, 0}},  // left (−x)
            {23, 20, 21, 22, {h, -h, h}, {h, -h, -h}, {h, h, h}, {h, h, -h}, {1, 0, 0}},       // right (+x)
        };
        for (const Face& f : faces) {
            m->vertices[f.bl] = f.pbl, m->vertices[f.br] = f.pbr, m->vertices[f.tl] = f.ptl, m->vertices[f.tr] = f.ptr;
            m->normals[f.bl] = m->normals[f.br] = m->normals[f.tl] = m->normals[f.tr] = f.n;
            m->uv[f.bl] = {0, 0}, m->uv[f.br] = {1, 0}, m->uv[f.tl] = {0, 1}, m->uv[f.tr] = {1, 1};
            for (int i : {f.bl, f.tl, f.tr, f.bl, f.tr, f.br}) m->triangles.push_back(i);
        }
        m->colors32.assign(24, Colour32(255, 255, 255, 255));
        return m;
    }();
    return std::make_shared<Mesh>(*shared);
}

// Needs at least two rings: with one, both tests in the loop fail and the mesh stays empty. The
// defaults give 14 × (2 × 9 − 2) = 224 triangles and 672 vertices.
std::shared_ptr<Mesh> Mesh::sphere(int segments, int rings) {
    auto m = std::make_shared<Mesh>();
    auto point = [&](int ring, int seg) {
        const float theta = std::numbers::pi_v<float> * static_cast<float>(ring) / static_cast<float>(rings);
        const float phi = 2.0f * std::numbers::pi_v<float> * static_cast<float>(seg) / static_cast<float>(segments);
        return Vector3{0.5f * std::sin(theta) * std::cos(phi), 0.5f * std::cos(theta),
                       0.5f * std::sin(theta) * std::sin(phi)};
    };
    // Flat shading: every triangle has its own three vertices and its face normal.
    auto addTriangle = [&](Vector3 a, Vector3 b, Vector3 c) {
        // The direction from the origin to the triangle's centre serves as its normal, which works
        // only while the sphere is centred on the origin.
        const Vector3 n = ((a + b + c) / 3.0f).normalized();
        const int base = static_cast<int>(m->vertices.size());
        for (Vector3 v : {a, b, c}) {
            m->vertices.push_back(v);
            m->normals.push_back(n);
            m->uv.emplace_back(0.5f, 0.5f);
            m->colors32.emplace_back(255, 255, 255, 255);
        }
        m->triangles.insert(m->triangles.end(), {base, base + 1, base + 2});
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const Vector3 a = point(r, s), b = point(r, s + 1), c = point(r + 1, s), d = point(r + 1, s + 1);
            // In the top ring a and b are both the pole, and in the bottom ring c and d are, so
            // one triangle of the pair would have no area and is left out.
            if (r > 0) addTriangle(a, b, d);
            if (r < rings - 1) addTriangle(a, d, c);
        }
    return m;
}

std::shared_ptr<Mesh> Mesh::quad() {
    auto m = std::make_shared<Mesh>();
    m->vertices = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}};
    m->normals.assign(4, {0, 1, 0});
    m->uv = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    m->colors32.assign(4, {255, 255, 255, 255});
    m->triangles = {0, 2, 3, 0, 3, 1};
    return m;
}

Mesh* MeshFilter::mesh() {
    // Returns before the copy is marked as made, so a mesh assigned later still gets copied.
    if (!sharedMesh) return nullptr;
    if (!ownCopy_) {
        sharedMesh = std::make_shared<Mesh>(*sharedMesh);
        ownCopy_ = true;
    }
    return sharedMesh.get();
}

// An empty list first gets a default material, so there is one to return. Only the first entry is
// copied; it must not be null, and its copy still points at the same texture.
Material& MeshRenderer::material() {
    if (sharedMaterials.empty()) sharedMaterials.push_back(std::make_shared<Material>());
    if (!ownCopy_) {
        sharedMaterials.front() = std::make_shared<Material>(*sharedMaterials.front());
        ownCopy_ = true;
    }
    return *sharedMaterials.front();
}

void ParticleSystem::awake() { random_.reseed(0x5eed0000ULL + object().id()); }

void ParticleSystem::burst(int count) {
    for (int i = 0; i < count; ++i) spawnOne();
}

void ParticleSystem::spawnOne() {
    if (static_cast<int>(particles_.size()) >= maxParticles) return;
    // A direction within the cone about `direction`.
    const Vector3 axis = direction.normalized().sqrLength() > 0 ? direction.normalized() : Vector3{0, 1, 0};
    // Drawing z evenly from cos(spread) to 1 spreads directions evenly over the cone's cap: 30
    // degrees gives about 0.866 to 1, and 180 gives −1 to 1, the whole sphere.
    const float cosMax = std::cos(spread * std::numbers::pi_v<float> / 180.0f);
    const float z = cosMax + (1.0f - cosMax) * random_.value01();
    const float phi = 2.0f * std::numbers::pi_v<float> * random_.value01();
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const Vector3 local{r * std::cos(phi), r * std::sin(phi), z};
    // Rotate (0, 0, 1) onto the axis.
    const Vector3 helper = std::fabs(axis.y) < 0.99f ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
    // The helper switches to x when the axis is nearly vertical, since the cross product of
    // parallel vectors is zero and gives no direction.
    const Vector3 tx = Vector3::cross(helper, axis).normalized();
    const Vector3 ty = Vector3::cross(axis, tx);
    const Vector3 dir = tx * local.x + ty * local.y + axis * local.z;
    const Vector3 offset{random_.rangeInclusive(-radius, radius), random_.rangeInclusive(-radius, radius),
                         random_.rangeInclusive(-radius, radius)};
    const float life = lifetime * (0.75f + 0.5f * random_.value01());
    particles_.push_back({object().position() + offset, dir * startSpeed * (0.6f + 0.8f * random_.value01()), 0.0f,
                          life, startSize * (0.7f + 0.6f * random_.value01()), startColour});
}

void ParticleSystem::update() {
    const float dt = engine().deltaTime();
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
    }
    // Expired particles go before new ones are spawned, so their places count as free under
    // maxParticles.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
    if (!emitting_ || dt <= 0.0f) return;
    // carry_ keeps the fraction between frames: at rate 20 and dt 0.0625 each frame adds 1.25, so
    // from zero three frames spawn one particle each and the fourth spawns two.
    carry_ += rate * dt;
    while (carry_ >= 1.0f) {
        carry_ -= 1.0f;
        spawnOne();
    }
}

}  // namespace twotaps
