// test_rotation.cpp — fast and reference rotation matrices and RotatePoint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "engine/fastmath/fastmath.h"
#include "engine/math/math.h"

namespace {

using Rows = int32_t[3][3];

// The checks are EXPECT, not ASSERT, so one wrong element doesn't hide the others; what and the
// two indexes tell which matrix and element failed.
void ExpectMatrix(const MATRIX& m, const Rows& rows, const char* what) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.m[i][j], rows[i][j]) << what << " [" << i << "][" << j << "]";
    }
}

// Fills m.m alone, with the first index as the row. The turns below work in place, so tests call
// this again before each case instead of reusing a turned matrix.
MATRIX FromRows(const Rows& rows) {
    MATRIX m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
    }
    return m;
}

}  // namespace

TEST(FastRotation, QuarterTurnsAboutEachAxis) {
    // 4096 stands for 1.0 and 1024 for a quarter turn. A matrix acts on a column vector here: with
    // ang.vx = 1024, y = 4096 lands in column 1, which is (0, 0, 4096), so y goes to z.
    const struct {
        VECTOR ang;
        Rows rows;
    } cases[] = {
        {{0, 0, 0}, {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}},
        {{1024, 0, 0}, {{4096, 0, 0}, {0, 0, -4096}, {0, 4096, 0}}},
        {{0, 1024, 0}, {{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}},
        {{0, 0, 1024}, {{0, -4096, 0}, {4096, 0, 0}, {0, 0, 4096}}},
        {{2048, 0, 0}, {{4096, 0, 0}, {0, -4096, 0}, {0, 0, -4096}}},
        // Rx(90)*Ry(90): the X turn is applied to the result of the Y turn.
        {{1024, 1024, 0}, {{0, 0, 4096}, {4096, 0, 0}, {0, 4096, 0}}},
    };
    for (const auto& c : cases) {
        MATRIX m;
        for (auto& row : m.m) {
            for (auto& e : row) e = 12345;  // RotMatrix must start afresh
        }
        RotMatrix(&m, &c.ang);
        ExpectMatrix(m, c.rows, "RotMatrix");
    }
}

TEST(FastRotation, ProductsShiftTowardMinusInfinityAndKeepTheThirdColumn) {
    // Row 0 holds (7, 0, -1): about X by angle 1 (s = 6, c = 4096) column 1 becomes
    // (0*4096 + -1*6) >> 12 = -1, not the truncated 0; column 0 is left exactly as it was.
    const Rows start = {{7, 0, -1}, {3, 4096, 0}, {-5, 0, 4096}};
    MATRIX m = FromRows(start);
    // The turn mixes columns 1 and 2 within each row: row 1 gives column 2 = (0*4096 - 4096*6) >>
    // 12 = -6, and row 2 gives column 1 = (0*4096 + 4096*6) >> 12 = 6.
    AsmRotMatrixX(&m, 1);
    const Rows after_x = {{7, -1, -1}, {3, 4096, -6}, {-5, 6, 4096}};
    ExpectMatrix(m, after_x, "AsmRotMatrixX");

    m = FromRows(start);
    // Row 2 shows both results: column 0 = (4096*-5 - 6*4096) >> 12 = -11, and column 2 = (6*-5 +
    // 4096*4096) >> 12 = 4095, because the small negative term pulls the shifted product just
    // below 4096.
    AsmRotMatrixY(&m, 1);
    // col0 = c*col0 - s*col2, col2 = s*col0 + c*col2.
    const Rows after_y = {{7, 0, -1}, {3, 4096, 0}, {-11, 0, 4095}};
    ExpectMatrix(m, after_y, "AsmRotMatrixY");

    m = FromRows(start);
    // Row 1 gives column 0 = (4096*3 + 6*4096) >> 12 = 9 and column 1 = (4096*4096 - 6*3) >> 12 =
    // 4095. Column 2 is the axis column and stays untouched.
    AsmRotMatrixZ(&m, 1);
    // col0 = c*col0 + s*col1, col1 = c*col1 - s*col0.
    const Rows after_z = {{7, -1, -1}, {9, 4095, 0}, {-5, 0, 4096}};
    ExpectMatrix(m, after_z, "AsmRotMatrixZ");
}

TEST(FastRotation, IdentityAndAFullTurnInQuarterSteps) {
    MATRIX m;
    AsmInitMatrix(&m);
    const Rows identity = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
    ExpectMatrix(m, identity, "AsmInitMatrix");
    // Quarter turns use sines and cosines of 0 or ±4096, so each product shifts down without a
    // remainder and the matrix returns to the identity exactly. Other step sizes would collect
    // rounding.
    for (int k = 0; k < 4; ++k) AsmRotMatrixY(&m, 1024);
    ExpectMatrix(m, identity, "four quarter turns");
}

TEST(FastRotation, AnglesOutsideTheTableTurnTheSameDirection) {
    // Beyond 0..5119 the fast rotations reduce the angle to one turn instead of reading past
    // the table.
    const struct {
        // Reduction is angle & 4095, which also wraps negative angles upward: -1024 gives 3072,
        // and -40000 gives 960 (-40000 + 10*4096).
        int32_t outside, inside;
    } cases[] = {{-1024, 3072}, {-16, 4080}, {5120, 1024}, {8191, 4095}, {-40000, -40000 & 4095}};
    for (const auto& c : cases) {
        for (auto rotate : {AsmRotMatrixX, AsmRotMatrixY, AsmRotMatrixZ}) {
            MATRIX a, b;
            AsmInitMatrix(&a);
            AsmInitMatrix(&b);
            rotate(&a, c.outside);
            rotate(&b, c.inside);
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) EXPECT_EQ(a.m[i][j], b.m[i][j]) << c.outside;
            }
        }
    }
}

// These turns divide by 4095 rather than shift by 12, so even angle 0 changes the matrix:
// 4096*4096/4095 truncates to 4097. The row of the turn's own axis isn't multiplied and keeps its
// 4096.
TEST(ReferenceRotation, GrowsBy4096Over4095PerCall) {
    const Rows identity = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
    const struct {
        void (*rotate)(MATRIX*, int);
        Rows rows;
    } cases[] = {
        {RotMatrixX, {{4096, 0, 0}, {0, 4097, 0}, {0, 0, 4097}}},
        {RotMatrixY, {{4097, 0, 0}, {0, 4096, 0}, {0, 0, 4097}}},
        {RotMatrixZ, {{4097, 0, 0}, {0, 4097, 0}, {0, 0, 4096}}},
    };
    for (const auto& c : cases) {
        MATRIX m = FromRows(identity);
        c.rotate(&m, 0);
        ExpectMatrix(m, c.rows, "angle 0");
    }
}

TEST(ReferenceRotation, QuarterTurnsAreTransposedAndTruncateTowardZero) {
    const Rows identity = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
    MATRIX m = FromRows(identity);
    // Unlike the Asm turns, which combine columns, this one combines rows: new row 1 = c*row1 +
    // s*row2, and new row 2 = c*row2 - s*row1.
    RotMatrixX(&m, 1024);
    // Rx transposed: rows (1,0,0), (0,c,s), (0,-s,c), scaled by 4096/4095.
    const Rows rx = {{4096, 0, 0}, {0, 0, 4097}, {0, -4097, 0}};
    ExpectMatrix(m, rx, "RotMatrixX 1024");

    m = FromRows(identity);
    RotMatrixY(&m, 1024);
    const Rows ry = {{0, 0, -4097}, {0, 4096, 0}, {4097, 0, 0}};
    ExpectMatrix(m, ry, "RotMatrixY 1024");

    m = FromRows(identity);
    RotMatrixZ(&m, 1024);
    const Rows rz = {{0, 4097, 0}, {-4097, 0, 0}, {0, 0, 4096}};
    ExpectMatrix(m, rz, "RotMatrixZ 1024");

    // (0*c + -1*6) / 4095 truncates to 0 where the fast family gives -1.
    const Rows small = {{0, 0, 0}, {0, 0, 0}, {-1, 0, 0}};
    // With -1 in row 2, row 1 receives the tiny product -6/4095, while row 2 keeps -1*4096/4095,
    // which truncates to -1.
    m = FromRows(small);
    RotMatrixX(&m, 1);
    EXPECT_EQ(m.m[1][0], 0);
    EXPECT_EQ(m.m[2][0], -1);
}

TEST(ReferenceRotation, MulMatrixIsBTimesAOver4095) {
    const Rows a_rows = {{1000, 2000, 3000}, {4000, 5000, 6000}, {7000, 8000, 9000}};
    MATRIX a = FromRows(a_rows);
    // Source and destination are the same object, so the product must not read elements it has
    // already overwritten. The first element is (1000*1000 + 2000*4000 + 3000*7000)/4095 = 7326.
    MulMatrix(&a, &a);
    const Rows squared = {{7326, 8791, 10256}, {16117, 19780, 23443}, {24908, 30769, 36630}};
    ExpectMatrix(a, squared, "MulMatrix(A, A)");

    a = FromRows(a_rows);
    const Rows b_rows = {{0, 4095, 0}, {-4095, 0, 0}, {0, 0, 2000}};
    const MATRIX b = FromRows(b_rows);
    // B is chosen to reveal the order: its row 0 picks out row 1 of A, giving (4000, 5000, 6000).
    // A*B would start with -2000 instead. Row 2 checks truncation: 2000*7000/4095 = 3418.8 becomes
    // 3418.
    MulMatrix(&a, &b);
    const Rows product = {{4000, 5000, 6000}, {-1000, -2000, -3000}, {3418, 3907, 4395}};
    ExpectMatrix(a, product, "MulMatrix(A, B)");
    ExpectMatrix(b, b_rows, "B unchanged");
}

TEST(ReferenceRotation, RotateMatrixPointTruncatesEachTerm) {
    // The point is taken as a row vector, so x' is built from column 0 of the matrix. That is why
    // a transposed matrix here turns points the same way as the fast family.
    const Rows rows = {{4095, 0, 0}, {2047, 4095, 0}, {2047, 0, 4095}};
    const MATRIX m = FromRows(rows);
    VECTOR p = {10, 3, -1};
    // x' = 10 + 3*2047/4095 + -1*2047/4095 = 10 + 1 + 0 = 11; one pooled quotient would give 10.
    RotateMatrixPoint(&p, &p, &m);
    EXPECT_EQ(p.vx, 11);
    EXPECT_EQ(p.vy, 3);
    EXPECT_EQ(p.vz, -1);
}

TEST(FamilyAgreement, FastAndReferenceMatricesAreTransposesOverRandomAngles) {
    // The reference family grows by 4096/4095 per turn; scaled back, the two families must
    // agree to a few units and transform points alike.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> angle(0, 4095);
    std::uniform_int_distribution<int32_t> coord(-4000, 4000);
    // One factor for each of the three turns. It is slightly too strong, since a turn leaves its
    // axis row ungrown, but one factor too many costs at most about one unit in 4096, within the
    // tolerance of 4.
    const double scale = std::pow(4095.0 / 4096.0, 3);
    for (int n = 0; n < 5000; ++n) {
        // Braces evaluate their items left to right, so the fixed seed hands out the draws in a
        // set order; arguments of a function call would carry no such guarantee.
        const VECTOR ang = {angle(rng), angle(rng), angle(rng)};
        MATRIX fast;
        RotMatrix(&fast, &ang);
        // The reference turns multiply whatever the matrix holds, so it has to start as the
        // identity; RotMatrix above needs no such start. Turning by X, Y, then Z builds
        // Rz'*Ry'*Rx' (' meaning transposed), which is the transpose of Rx*Ry*Rz.
        MATRIX ref = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}};
        RotMatrixX(&ref, ang.vx);
        RotMatrixY(&ref, ang.vy);
        RotMatrixZ(&ref, ang.vz);
        // An exact model: Rx*Ry*Rz from the table's own sines.
        const double sx = sintab[ang.vx], cx = sintab[(ang.vx + 1024) & 4095];
        // Cosine is the sine a quarter turn further on; the mask wraps angles from 3072 up back to
        // the start of the turn.
        const double sy = sintab[ang.vy], cy = sintab[(ang.vy + 1024) & 4095];
        const double sz = sintab[ang.vz], cz = sintab[(ang.vz + 1024) & 4095];
        const double rx[3][3] = {{4096, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
        const double ry[3][3] = {{cy, 0, sy}, {0, 4096, 0}, {-sy, 0, cy}};
        const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 4096}};
        // Both arrays must start at zero because the loops add into them. Each product is divided
        // by 4096 to stay at the matrix scale, in doubles so that no rounding enters the model.
        double xy[3][3] = {}, xyz[3][3] = {};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 3; ++k) xy[i][j] += rx[i][k] * ry[k][j] / 4096.0;
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 3; ++k) xyz[i][j] += xy[i][k] * rz[k][j] / 4096.0;
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                ASSERT_LE(std::fabs(fast.m[i][j] - xyz[i][j]), 4.0) << n << " fast [" << i << "][" << j << "]";
                // The indexes are swapped on ref alone, which is the transpose claim itself.
                ASSERT_LE(std::fabs(ref.m[j][i] * scale - xyz[i][j]), 4.0) << n << " ref [" << j << "][" << i << "]";
            }
        }
        const VECTOR p = {coord(rng), coord(rng), coord(rng)};
        VECTOR by_fast, by_ref;
        AsmRot(&fast, &p, &by_fast, 1);
        RotateMatrixPoint(&p, &by_ref, &ref);
        // The reference matrix isn't scaled back here. Its growth can add about 5 units to a
        // component near the longest possible length (4000*sqrt(3), about 6928); the rest of the
        // 12 leaves room for rounding.
        ASSERT_LE(std::abs(by_fast.vx - by_ref.vx), 12) << n;
        ASSERT_LE(std::abs(by_fast.vy - by_ref.vy), 12) << n;
        ASSERT_LE(std::abs(by_fast.vz - by_ref.vz), 12) << n;
    }
}

TEST(RotatePoint, WorkedValues) {
    // Zero angles still negate z and can stretch it: 4095 becomes -4097, as two steps of
    // *4096/4095 give (4095, 4096, 4097). Truncation hides the growth for smaller values, so 300
    // yields -300.
    const struct {
        VECTOR in, ang, out;
    } cases[] = {
        {{0, 0, 4095}, {0, 0, 0}, {0, 0, -4097}},
        {{100, 200, 300}, {0, 0, 0}, {100, 200, -300}},
        {{100, 0, 0}, {0, 1024, 0}, {0, 0, 100}},
        {{100, 0, 0}, {0, 0, 1024}, {0, 100, 0}},
        // About X by a quarter turn y goes to z (then z flips in the Y step).
        {{0, 100, 0}, {1024, 0, 0}, {0, 0, -100}},
        // The frustum's side planes: (-4016, 0, -799) turned by heading 0 and 1024.
        {{-4016, 0, -799}, {0, 0, 0}, {-4016, 0, 799}},
        {{-4016, 0, -799}, {0, 1024, 0}, {-799, 0, -4016}},
        // Angles are the low 16 bits of each component: 65536 + 1024 is a quarter turn.
        {{100, 0, 0}, {0, 65536 + 1024, 0}, {0, 0, 100}},
    };
    for (const auto& c : cases) {
        VECTOR out;
        RotatePoint(&c.in, &out, &c.ang);
        EXPECT_EQ(out.vx, c.out.vx) << c.in.vx << "," << c.in.vy << "," << c.in.vz;
        EXPECT_EQ(out.vy, c.out.vy) << c.in.vx << "," << c.in.vy << "," << c.in.vz;
        EXPECT_EQ(out.vz, c.out.vz) << c.in.vx << "," << c.in.vy << "," << c.in.vz;
        // Repeats the case with input and output in one VECTOR, which must give the same answer as
        // separate ones. The copy is needed because c.in is const.
        VECTOR same = c.in;
        RotatePoint(&same, &same, &c.ang);
        EXPECT_EQ(same.vx, out.vx);
        EXPECT_EQ(same.vy, out.vy);
        EXPECT_EQ(same.vz, out.vz);
    }
}
