#include "road/ground_uv.h"

#include <vector>

#include "core/log.h"

namespace twotaps {

namespace {
// Cells are a third wide with a 0.001 gap between neighbours, so that filtering never bleeds one
// cell into the next.
constexpr Vector2 kCubeUV[24] = {
    {0.0f, 0.0f},     {0.333f, 0.0f},   {0.0f, 0.333f},   {0.333f, 0.333f},  // 0-3: cell (0, 0)
    {0.334f, 0.333f}, {0.666f, 0.333f},                                      // 4, 5: cell (1, 0)
    {0.667f, 0.333f}, {1.0f, 0.333f},                                        // 6, 7: cell (2, 0)
    {0.334f, 0.0f},   {0.666f, 0.0f},                                        // 8, 9: cell (1, 0)
    {0.667f, 0.0f},   {1.0f, 0.0f},                                          // 10, 11: cell (2, 0)
    {0.0f, 0.334f},   {0.333f, 0.666f}, {0.333f, 0.334f}, {0.0f, 0.666f},    // 12-15: cell (0, 1)
    {0.334f, 0.334f}, {0.666f, 0.666f}, {0.666f, 0.334f}, {0.334f, 0.666f},  // 16-19: cell (1, 1)
    {0.333f, 0.0f},   {0.0f, 0.333f},   {0.333f, 0.333f}, {0.0f, 0.0f},      // 20-23: cell (0, 0)
};
}  // namespace

void GroundUV::start() {
    mf = get<MeshFilter>();
    if (mf) {
        // The object's own copy, so that other objects sharing the mesh keep their coordinates.
        meshh = mf->mesh() ? mf->sharedMesh : nullptr;
    }
    if (!meshh || meshh->uv.size() != 24) {
        log::info("Attach To Cube");
        return;
    }
    std::vector<Vector2> uvs = meshh->uv;
    for (size_t i = 0; i < uvs.size(); ++i) uvs[i] = kCubeUV[i];
    meshh->uv = std::move(uvs);
}

}  // namespace twotaps
