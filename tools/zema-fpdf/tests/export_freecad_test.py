# zema-fpdf export --to step read by FreeCAD (freecadcmd runs this): the planted
# recording's assembly holds the part and one group a route, and each route's fasteners
# stand where the drilling table of the same export puts them, along its directions, each
# named by its label, those with findings in the findings' red.
#
# Environment: ZEMA_FPDF, ZEMA_SOURCE_DIR, ZEMA_TEST_OUT. FreeCAD 0.20 imports an
# assembly as links only with its GUI (without one, the link import ends in a crash), so
# the plain import is asked for. It names a placed shape by its product, not by the
# instance: each fastener is an assembly of its own named by its label (a group), which
# holds the shape of its fastener code (a feature named by the code).
import csv
import math
import os
import subprocess
import traceback

import FreeCAD
import Import

passed, failed = 0, 0


def check(condition, what):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print("FAILED: " + what)


def main():
    source = os.environ["ZEMA_SOURCE_DIR"]
    out = os.environ["ZEMA_TEST_OUT"]
    os.makedirs(out, exist_ok=True)
    parts = os.path.join(source, "examples", "parts")
    planted = os.path.join(parts, "planted.fpdf")
    step, table = os.path.join(out, "planted.step"), os.path.join(out, "planted.csv")
    for to, path in (("step", step), ("csv", table)):
        status = subprocess.run([os.environ["ZEMA_FPDF"], "export", planted, "--to", to, "-o", path, "--session",
                                 os.path.join(source, "examples", "example-session.json"), "--rules",
                                 os.path.join(parts, "rules.json")], stderr=subprocess.DEVNULL).returncode
        assert status == 1, "export --to %s: exit %d (1: written, with the planted findings)" % (to, status)

    preferences = FreeCAD.ParamGet("User parameter:BaseApp/Preferences/Mod/Import")
    preferences.SetBool("UseLinkGroup", False)
    preferences.SetBool("ShowProgress", False)
    document = FreeCAD.newDocument("export")
    # Without its GUI FreeCAD gives the features' colours back from the import.
    colours = {feature.Name: list(faces) for feature, faces in Import.insert(step, document.Name) or []}

    with open(table, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    routes = {}
    for row in rows:
        routes.setdefault(row["route"], []).append(row)

    groups = {o.Label: o for o in document.Objects if o.TypeId == "App::Part" and o.Label in routes}
    check(sorted(groups) == sorted(routes), "a group a route: %s against %s" % (sorted(groups), sorted(routes)))
    features = [o for o in document.Objects if o.TypeId == "Part::Feature"]
    check(len(features) == len(rows) + 1, "the part and %d fasteners, not %d features" % (len(rows), len(features)))
    part = [o for o in features if o.Label == "KL27.010"]
    check(len(part) == 1 and part[0].Shape.Solids, "the part, a solid")
    for route, members in routes.items():
        group = groups.get(route)
        if group is None:
            continue
        placed = [o for o in group.Group if o.TypeId == "App::Part"]
        check([o.Label for o in placed] == [row["label"] for row in members],
              "%s: the fasteners %s, not %s" % (route, [o.Label for o in placed], [row["label"] for row in members]))
        for fastener, row in zip(placed, members):
            shapes = [o for o in fastener.Group if o.TypeId == "Part::Feature"]
            check(len(shapes) == 1, "%s: one shape, not %d" % (row["label"], len(shapes)))
            if not shapes:
                continue
            o = shapes[0]
            where = o.getGlobalPlacement()
            at = [float(row[k]) for k in ("part_x_mm", "part_y_mm", "part_z_mm")]
            axis = [float(row[k]) for k in ("direction_x", "direction_y", "direction_z")]
            z = where.Rotation.multVec(FreeCAD.Vector(0, 0, 1))
            check(math.dist(list(where.Base), at) < 1e-4, "%s: at %s, not %s" % (row["label"], list(where.Base), at))
            check(math.dist(list(z), axis) < 1e-6, "%s: along %s, not %s" % (row["label"], list(z), axis))
            code = row["fastener_code"]
            check(o.Label.startswith(code[:-2]), "%s: its shape %s, not %s" % (row["label"], o.Label, code))
            check(o.Shape.Solids, "%s: a solid" % row["label"])
            red = any(len(c) >= 3 and c[0] > 0.8 and c[1] < 0.4 for c in colours.get(o.Name, []))
            check(red == bool(row["failed_rules"]), "%s: red %s, its findings %r" % (row["label"], red, row["failed_rules"]))



# freecadcmd tells an exception and exits 0: the test says it failed itself.
try:
    main()
except Exception:
    traceback.print_exc()
    failed += 1
print("%d passed, %d failed" % (passed, failed))
os._exit(1 if failed else 0)
