#pragma once

#include "core/math/Vector.h"

// Matrices of the maths layer. Groups 0 to 2 are the images of the x, y and z axes and group 3
// (Matrix4 only) the translation: m[i][j] is element j of group i, which is the column-major
// storage of a column-vector matrix and goes to the GL programs unchanged. "A then B" applies A
// first. View space is left-handed (+z away from the viewer). Any thread; nothing allocates.
namespace kor::math {

struct Quaternion;

struct Matrix3 {
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    Vector3 Group(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    void SetGroup(int i, const Vector3& v) {
        m[i][0] = v.x;
        m[i][1] = v.y;
        m[i][2] = v.z;
    }

    // out = a then b. out may alias a or b.
    static void Multiply(Matrix3& out, const Matrix3& a, const Matrix3& b);
    // Roll about z first, then pitch about x, then yaw about y.
    static void FromEuler(Matrix3& out, float yaw, float pitch, float roll);
};

struct Matrix4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    Vector3 Group3(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    Vector4 Group(int i) const { return {m[i][0], m[i][1], m[i][2], m[i][3]}; }
    void SetGroup(int i, const Vector4& v) {
        m[i][0] = v.x;
        m[i][1] = v.y;
        m[i][2] = v.z;
        m[i][3] = v.w;
    }

    // Depth-range flag set: clip z from -1 (near) to +1 (far); clear: 0 to 1.
    static void Orthographic(Matrix4& out, float left, float right, float bottom, float top, float near,
                             float far, bool depthMinusOneToOne);
    // out = a then the linear map b (b also acts on a's translation); fourth floats copied from a.
    static void Multiply(Matrix4& out, const Matrix4& a, const Matrix3& b);
    // Rotation, then scale along the world axes, then translation.
    static void FromRotationTranslationScale(Matrix4& out, const Quaternion& rotation, const Vector3& translation,
                                             const Vector3& scale);
    static void FromMatrix3AndTranslation(Matrix4& out, const Matrix3& m, const Vector3& translation);

    // The first three floats of each group (twelve floats).
    void To4x3(float out[12]) const;
    // Exact comparison of the sixteen floats (NaN never equal, 0 equals -0).
    bool Equals(const Matrix4& other) const;
};

// Left-handed perspective (view z goes to clip w); depth range as for Orthographic.
void PerspectiveMatrix(Matrix4& out, float fovY, float aspect, float near, float far, bool depthMinusOneToOne);

// View matrix from eye towards a target. A targetOrDirection whose squared length is within 1e-6
// of 1 is a direction and the target is eye + direction × distance; otherwise it is the target
// point and distance is unused.
void LookAtMatrix(Matrix4& out, const Vector3& eye, const Vector3& targetOrDirection, const Vector3& up,
                  float distance);

// Inverts in place by cofactors. A determinant of exactly 0 leaves the matrix unchanged. The
// determinant goes to *determinant when given.
void Matrix4Inverse(Matrix4& matrix, float* determinant = nullptr);

// Lengths of the first three floats of groups 0, 1 and 2.
Vector3 ExtractScale(const Matrix4& matrix);

}  // namespace kor::math
