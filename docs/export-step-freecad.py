# The picture of a STEP export that the README shows: the file opened in FreeCAD's GUI
# by its plain import (not as links, which would draw every fastener grey: FreeCAD takes
# the colours of shapes there), drawn from the front and above the part, saved as PNG.
#
#   ZEMA_STEP=planted.step ZEMA_PICTURE=docs/export-step-freecad.png \
#       xvfb-run -a -s "-screen 0 1920x1200x24" freecad docs/export-step-freecad.py
#
# (as root, QTWEBENGINE_DISABLE_SANDBOX=1 too: FreeCAD's start page refuses to run so
# otherwise). The STEP file: zema-fpdf export examples/parts/planted.fpdf --to step
# --session examples/example-session.json --rules examples/parts/rules.json.
import math
import os

import FreeCAD
import FreeCADGui
import ImportGui

FreeCAD.ParamGet("User parameter:BaseApp/Preferences/Mod/Import").SetBool("UseLinkGroup", False)
document = FreeCAD.newDocument("export")
ImportGui.insert(os.environ["ZEMA_STEP"], document.Name)
FreeCADGui.updateGui()
view = FreeCADGui.ActiveDocument.ActiveView
# The example's work coordinates turn its X axis 30 degrees about Z: the camera looks
# along the work Y axis, down at 60 degrees, the work X axis across the picture.
turn, down = math.radians(30), math.radians(60)
x = FreeCAD.Vector(math.cos(turn), math.sin(turn), 0)
back = FreeCAD.Vector(math.sin(turn) * math.cos(down), -math.cos(turn) * math.cos(down), math.sin(down))
up = back.cross(x)
matrix = FreeCAD.Matrix(x.x, up.x, back.x, 0, x.y, up.y, back.y, 0, x.z, up.z, back.z, 0, 0, 0, 0, 1)
view.setCameraOrientation(FreeCAD.Rotation(matrix))
view.fitAll()
for _ in range(2):
    FreeCADGui.runCommand("Std_ViewZoomIn")
FreeCADGui.updateGui()
view.saveImage(os.environ["ZEMA_PICTURE"], 1200, 800, "White")
os._exit(0)
