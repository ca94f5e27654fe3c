/*
 * Does the vector, quaternion and matrix arithmetic behind scene transforms, with angles in
 * degrees at the interface and radians inside. Rotations built by axisAngle, directly or through
 * euler, are applied by rotate, and trs uses its results on the unit axes as matrix columns that
 * inverseAffine can undo. Nothing here keeps state; operands stay unchanged.
 */
#include "core/vector.h"

#include <numbers>

namespace twotaps {

namespace {
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

// fmod keeps the sign, so -90 becomes 270 in the first correction. The second catches rounding:
// -1e-9 + 360 is exactly 360.0f and must become 0.
float wrapDegrees(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0.0f) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;
    return a;
}
}  // namespace

bool Vector2::operator==(Vector2 o) const {
    const float dx = x - o.x;
    const float dy = y - o.y;
    return dx * dx + dy * dy < 1e-10f;
}

Vector3 Vector3::normalized() const {
    const float len = length();
    if (len < 1e-5f) return zero();
    return *this / len;
}

Vector3 Vector3::moveTowards(Vector3 current, Vector3 target, float maxDelta) {
    const Vector3 delta = target - current;
    const float sqrDistance = delta.sqrLength();
    // The zero test keeps the division below from a zero distance. The sign test keeps a negative
    // step from passing by its square: from 0 toward 10, -3 moves away to -3.
    if (sqrDistance == 0.0f || (maxDelta >= 0.0f && sqrDistance <= maxDelta * maxDelta)) return target;
    const float distance = std::sqrt(sqrDistance);
    return current + delta / distance * maxDelta;
}

Vector3 Vector3::lerp(Vector3 a, Vector3 b, float t) {
    t = clamp01(t);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Quaternion Quaternion::euler(Vector3 degrees) {
    // Applied z, then x, then y: q = qy * qx * qz.
    const Quaternion qx = axisAngle({1, 0, 0}, degrees.x);
    const Quaternion qy = axisAngle({0, 1, 0}, degrees.y);
    const Quaternion qz = axisAngle({0, 0, 1}, degrees.z);
    return qy * qx * qz;
}

Quaternion Quaternion::axisAngle(Vector3 axis, float degrees) {
    const Vector3 n = axis.normalized();
    const float half = degrees * kDegToRad * 0.5f;
    const float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Vector3 Quaternion::eulerAngles() const {
    // Inverse of euler(): rotation matrix of qy * qx * qz, then read the angles back.
    const float sinX = 2.0f * (w * x - y * z);
    float ax;
    float ay;
    float az;
    // At x = +90 or -90 the y and z turns share an axis, so z is set to 0 and y takes both:
    // euler(90, 30, 10) reads back as (90, 20, 0). The limit also keeps asin from values rounded
    // past 1.
    if (std::fabs(sinX) >= 0.99999f) {
        ax = std::copysign(90.0f, sinX);
        ay = std::atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z)) * kRadToDeg;
        az = 0.0f;
    } else {
        // asin reaches only -90 to 90, so a larger x returns as the same rotation in other angles:
        // (120, 0, 0) reads back as (60, 180, 180).
        ax = std::asin(sinX) * kRadToDeg;
        ay = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y)) * kRadToDeg;
        az = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z)) * kRadToDeg;
    }
    return {wrapDegrees(ax), wrapDegrees(ay), wrapDegrees(az)};
}

Quaternion Quaternion::operator*(Quaternion o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 Quaternion::rotate(Vector3 v) const {
    const Vector3 u{x, y, z};
    // Shortcut for q * v * inverse(q) that holds only for a unit quaternion.
    const Vector3 t = Vector3::cross(u, v) * 2.0f;
    return v + t * w + Vector3::cross(u, t);
}

Quaternion Quaternion::normalized() const {
    const float len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len < 1e-12f) return identity();
    return {x / len, y / len, z / len, w / len};
}

Matrix4 Matrix4::trs(Vector3 t, Quaternion r, Vector3 s) {
    Matrix4 out;
    const Vector3 cx = r.rotate({1, 0, 0}) * s.x;
    const Vector3 cy = r.rotate({0, 1, 0}) * s.y;
    const Vector3 cz = r.rotate({0, 0, 1}) * s.z;
    out.m[0] = cx.x, out.m[1] = cx.y, out.m[2] = cx.z, out.m[3] = 0;
    out.m[4] = cy.x, out.m[5] = cy.y, out.m[6] = cy.z, out.m[7] = 0;
    out.m[8] = cz.x, out.m[9] = cz.y, out.m[10] = cz.z, out.m[11] = 0;
    out.m[12] = t.x, out.m[13] = t.y, out.m[14] = t.z, out.m[15] = 1;
    return out;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
    Matrix4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            // Row r of column c sits at c * 4 + r. The right operand acts first on a point, then
            // this matrix.
            for (int k = 0; k < 4; ++k) sum += m[k * 4 + r] * o.m[c * 4 + k];
            out.m[c * 4 + r] = sum;
        }
    return out;
}

Vector3 Matrix4::transformPoint(Vector3 p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Vector3 Matrix4::transformVector(Vector3 v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Matrix4 Matrix4::inverseAffine() const {
    // General 3x3 inverse (scales may be non-uniform), then the translation.
    const float a = m[0], b = m[4], c = m[8];
    const float d = m[1], e = m[5], f = m[9];
    const float g = m[2], h = m[6], i = m[10];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    Matrix4 out;
    // A scale of 0 on an axis has no inverse, so the default identity is returned. A uniform scale
    // s gives a determinant of s cubed, so 0.000001 still inverts.
    if (std::fabs(det) < 1e-20f) return out;
    const float inv = 1.0f / det;
    out.m[0] = (e * i - f * h) * inv;
    out.m[4] = (c * h - b * i) * inv;
    out.m[8] = (b * f - c * e) * inv;
    out.m[1] = (f * g - d * i) * inv;
    out.m[5] = (a * i - c * g) * inv;
    out.m[9] = (c * d - a * f) * inv;
    out.m[2] = (d * h - e * g) * inv;
    out.m[6] = (b * g - a * h) * inv;
    out.m[10] = (a * e - b * d) * inv;
    // The inverse offset is the old one put through the inverted 3x3 and negated; transformVector
    // adds no translation of its own.
    const Vector3 t = out.transformVector({m[12], m[13], m[14]});
    out.m[12] = -t.x, out.m[13] = -t.y, out.m[14] = -t.z;
    return out;
}

}  // namespace twotaps
