// The reader's healing settings and its version: what the reader program sets in the
// kernel before each reading (step_reading.cpp), and what the cache's key names
// (reader_settings), so that a change to either reads every part again. A header of their
// own: the programs that find parts in the cache name them without the kernel's STEP
// reader, which only the reader program loads.
#pragma once

#include <utility>

namespace geometry {

// The healing of a transferred shape as the kernel's own resource file for STEP has it
// (XSTEPResource/STEP): the kernel reads that file only where an environment variable
// names its folder, and heals by other defaults of its code where none does (every fix
// on, however long it takes). The reader sets each of the file's settings itself, so that
// it heals alike wherever it runs and whatever a user's environment names.
inline constexpr const char* HEALING_SEQUENCE = "FromSTEP";
inline constexpr std::pair<const char*, const char*> KERNEL_HEALING[] = {
    {"exec.op", "FixShape"},
    {"FixShape.Tolerance3d", "&Runtime.Tolerance"},
    {"FixShape.MaxTolerance3d", "&Runtime.MaxTolerance"},
    {"FixShape.MinTolerance3d", "1.e-7"},
    {"FixShape.FixFreeShellMode", "-1"},
    {"FixShape.FixFreeFaceMode", "-1"},
    {"FixShape.FixFreeWireMode", "-1"},
    {"FixShape.FixSameParameterMode", "-1"},
    {"FixShape.FixSolidMode", "-1"},
    {"FixShape.FixShellOrientationMode", "-1"},
    {"FixShape.CreateOpenSolidMode", "0"},
    {"FixShape.FixShellMode", "-1"},
    {"FixShape.FixFaceOrientationMode", "-1"},
    {"FixShape.FixFaceMode", "-1"},
    {"FixShape.FixWireMode", "-1"},
    {"FixShape.FixOrientationMode", "-1"},
    {"FixShape.FixAddNaturalBoundMode", "-1"},
    {"FixShape.FixMissingSeamMode", "-1"},
    {"FixShape.FixSmallAreaWireMode", "-1"},
    {"FixShape.RemoveSmallAreaFaceMode", "-1"},
    {"FixShape.FixIntersectingWiresMode", "-1"},
    {"FixShape.FixLoopWiresMode", "-1"},
    {"FixShape.FixSplitFaceMode", "-1"},
    {"FixShape.AutoCorrectPrecisionMode", "1"},
    {"FixShape.ModifyTopologyMode", "0"},
    {"FixShape.ModifyGeometryMode", "1"},
    {"FixShape.ClosedWireMode", "1"},
    {"FixShape.PreferencePCurveMode", "1"},
    {"FixShape.FixReorderMode", "-1"},
    {"FixShape.FixSmallMode", "-1"},
    {"FixShape.FixConnectedMode", "-1"},
    {"FixShape.FixEdgeCurvesMode", "-1"},
    {"FixShape.FixDegeneratedMode", "-1"},
    {"FixShape.FixLackingMode", "-1"},
    {"FixShape.FixSelfIntersectionMode", "-1"},
    {"FixShape.RemoveLoopMode", "-1"},
    {"FixShape.FixReversed2dMode", "-1"},
    {"FixShape.FixRemovePCurveMode", "-1"},
    {"FixShape.FixRemoveCurve3dMode", "-1"},
    {"FixShape.FixAddPCurveMode", "-1"},
    {"FixShape.FixAddCurve3dMode", "-1"},
    {"FixShape.FixSeamMode", "-1"},
    {"FixShape.FixShiftedMode", "-1"},
    {"FixShape.FixEdgeSameParameterMode", "0"},
    {"FixShape.FixNotchedEdgesMode", "-1"},
    {"FixShape.FixTailMode", "0"},
    {"FixShape.MaxTailAngle", "0"},
    {"FixShape.MaxTailWidth", "-1"},
    {"FixShape.FixSelfIntersectingEdgeMode", "-1"},
    {"FixShape.FixIntersectingEdgesMode", "-1"},
    {"FixShape.FixNonAdjacentIntersectingEdgesMode", "-1"},
    {"FixShape.FixVertexPositionMode", "0"},
    {"FixShape.FixVertexToleranceMode", "-1"},
};

// The modes the reader turns off: the self-intersection of a face's wires and of its
// wires with each other, which take most of the reading time on a part of many holes
// (their cost grows faster than the holes' count) and change nothing on the corpus of
// real files (geometry/tests/corpus_test.cpp). The next costliest, the wires'
// orientation, stays on: it mends a hole's wire written reversed, which the corpus test
// shows too. It runs only on the shapes whose wires the reader can't see oriented already
// (step_reading.cpp, wire_orientation.h), which it would leave as they are.
inline constexpr const char* HEALING_OFF[] = {
    "FixShape.FixSelfIntersectionMode",
    "FixShape.FixIntersectingWiresMode",
};

// The version of this reading, for the cache: counted up whenever what it makes of a
// file changes.
inline constexpr int READER_VERSION = 2;

}  // namespace geometry
