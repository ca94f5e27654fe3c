#pragma once

#include <cmath>

namespace twotaps {

/// Two 32-bit floats. Used for footprints (x along X, y along Z), texture coordinates and UI.
struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    /// Equality as the game compares positions: squared distance below 1e-10.
    bool operator==(Vector2 o) const;
    bool operator!=(Vector2 o) const { return !(*this == o); }
};

/// Three 32-bit floats in scene units; y is up.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static constexpr Vector3 zero() { return {0, 0, 0}; }
    static constexpr Vector3 one() { return {1, 1, 1}; }

    constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(Vector3 o) { return *this = *this + o; }
    Vector3& operator-=(Vector3 o) { return *this = *this - o; }

    /// Component-wise product (scales).
    constexpr Vector3 scaled(Vector3 o) const { return {x * o.x, y * o.y, z * o.z}; }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float sqrLength() const { return x * x + y * y + z * z; }
    Vector3 normalized() const;
    float& operator[](int axis) { return axis == 0 ? x : (axis == 1 ? y : z); }
    float operator[](int axis) const { return axis == 0 ? x : (axis == 1 ? y : z); }

    /// Equality as the game compares positions: squared distance below 1e-10.
    bool operator==(Vector3 o) const { return (*this - o).sqrLength() < 1e-10f; }
    bool operator!=(Vector3 o) const { return !(*this == o); }
    /// Bit-for-bit comparison, for tests that check exact arithmetic.
    constexpr bool exactlyEquals(Vector3 o) const { return x == o.x && y == o.y && z == o.z; }

    /// A step from `current` toward `target` of at most `maxDelta`; lands exactly on `target` when
    /// the remaining distance is no longer than the step.
    static Vector3 moveTowards(Vector3 current, Vector3 target, float maxDelta);
    /// a + (b - a) * t with t limited to 0..1.
    static Vector3 lerp(Vector3 a, Vector3 b, float t);
    static constexpr float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static constexpr Vector3 cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};

/// A rotation. Euler angles are in degrees about x, y and z, applied z first, then x, then y
/// (so a yaw about the vertical axis is the outermost turn).
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
    static Quaternion euler(Vector3 degrees);
    static Quaternion axisAngle(Vector3 axis, float degrees);
    /// Euler angles in degrees, each in [0, 360).
    Vector3 eulerAngles() const;
    Quaternion operator*(Quaternion o) const;
    Vector3 rotate(Vector3 v) const;
    Quaternion normalized() const;
    Quaternion inverse() const { return {-x, -y, -z, w}; }
};

/// Column-major 4 × 4 matrix for scene transforms (translation × rotation × scale).
struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Matrix4 trs(Vector3 t, Quaternion r, Vector3 s);
    Matrix4 operator*(const Matrix4& o) const;
    Vector3 transformPoint(Vector3 p) const;
    Vector3 transformVector(Vector3 v) const;
    Vector3 translation() const { return {m[12], m[13], m[14]}; }
    Matrix4 inverseAffine() const;
};

/// Clamps `v` to 0..1.
constexpr float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace twotaps
