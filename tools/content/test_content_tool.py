"""Checks of the content tool's own rules: the glTF axis conversion, byte-identical output, and
that dressing a template changes only its visual side. Run: python3 -m unittest discover tools/content"""
import copy
import json
import pathlib
import struct
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import gltf  # noqa: E402
import make_content  # noqa: E402
import rig  # noqa: E402
import templates  # noqa: E402

CONTENT = HERE.parent.parent / "content"


def floats(doc, accessor):
    import base64
    acc = doc["accessors"][accessor]
    view = doc["bufferViews"][acc["bufferView"]]
    data = base64.b64decode(doc["buffers"][0]["uri"].split(",", 1)[1])
    n = {"VEC3": 3, "SCALAR": 1, "MAT4": 16}[acc["type"]]
    fmt = {5126: "f", 5123: "H", 5125: "I"}[acc["componentType"]]
    size = struct.calcsize(fmt)
    raw = data[view["byteOffset"]:view["byteOffset"] + acc["count"] * n * size]
    values = struct.unpack("<" + fmt * (acc["count"] * n), raw)
    return [values[i:i + n] for i in range(0, len(values), n)]


class GltfAxesTest(unittest.TestCase):
    def test_a_right_facing_triangle_is_mirrored_and_keeps_facing_out(self):
        m = gltf.MeshBuilder()
        # engine space: a triangle on the +x side facing +x (its right)
        m.polygon([(1, 0, 0), (1, 1, 0), (1, 0, 1)], (1, 0, 0, 1))
        doc = gltf.gltf_document("T", m)
        prim = doc["meshes"][0]["primitives"][0]
        pos = floats(doc, prim["attributes"]["POSITION"])
        nor = floats(doc, prim["attributes"]["NORMAL"])
        idx = [i[0] for i in floats(doc, prim["indices"])]
        self.assertTrue(all(p[0] == -1 for p in pos))          # glTF's right is -x
        self.assertEqual(nor[0], (-1.0, 0.0, 0.0))
        a, b, c = (pos[i] for i in idx)
        cross = ((b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]))
        self.assertLess(cross, 0)                               # counter-clockwise about -x
        self.assertEqual(doc["accessors"][prim["attributes"]["POSITION"]]["max"][0], -1.0)

    def test_joints_are_mirrored_and_inverse_binds_undo_their_placement(self):
        doc = gltf.gltf_document("Body", rig.body_mesh(rig.OUTFITS["Person01"]), rig.skeleton())
        nodes = {n["name"]: n for n in doc["nodes"]}
        self.assertAlmostEqual(nodes["LeftUpperArm"]["translation"][0], 0.31, places=6)  # engine -0.31
        skin = doc["skins"][0]
        self.assertEqual(len(skin["joints"]), len(rig.BONES))
        ibm = floats(doc, skin["inverseBindMatrices"])
        arm = [doc["nodes"][j]["name"] for j in skin["joints"]].index("LeftUpperArm")
        # the arm's world placement in glTF axes is (0.31, 1.58, 0); its inverse bind moves it back
        for got, want in zip(ibm[arm][12:15], (-0.31, -1.58, 0.0)):
            self.assertAlmostEqual(got, want, places=5)

    def test_the_same_input_writes_the_same_bytes(self):
        a = json.dumps(gltf.gltf_document("B", rig.body_mesh(rig.OUTFITS["Zombie01"]), rig.skeleton()), sort_keys=True)
        b = json.dumps(gltf.gltf_document("B", rig.body_mesh(rig.OUTFITS["Zombie01"]), rig.skeleton()), sort_keys=True)
        self.assertEqual(a, b)


def strip_visual(obj):
    """The template without what the tool may change."""
    obj = copy.deepcopy(obj)
    obj["components"] = [c for c in obj.get("components", []) if c["type"] not in ("MeshRenderer", "SkinnedMeshRenderer")]
    for c in obj["components"]:
        for f in ("fireAudioClip", "newZombieAudioClip", "_clickSound"):
            c.get("fields", {}).pop(f, None)
    kids = [strip_visual(k) for k in obj.get("children", []) if k["name"] not in
            ("Body", "Visual", "Arch", "HawkModel", "FenceModel", "GunModel")]
    if obj.get("name") == "Model":
        kids = []
    obj["children"] = kids
    return obj


class TemplatesTest(unittest.TestCase):
    def test_dressing_changes_only_the_visual_side(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            (root / "templates").mkdir()
            originals = {}
            for name in templates.DRESSERS:
                text = (CONTENT / "templates" / f"{name}.json").read_text()
                (root / "templates" / f"{name}.json").write_text(text)
                originals[name] = json.loads(text)
            templates.dress(root, lambda p: True)
            for name, before in originals.items():
                after = json.loads((root / "templates" / f"{name}.json").read_text())
                self.assertEqual(strip_visual(after), strip_visual(before), name)
            # a second run changes nothing
            first = {n: (root / "templates" / f"{n}.json").read_text() for n in templates.DRESSERS}
            templates.dress(root, lambda p: True)
            for n, text in first.items():
                self.assertEqual((root / "templates" / f"{n}.json").read_text(), text, n)

    def test_a_template_without_an_expected_child_is_named_and_left_as_it_was(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            (root / "templates").mkdir()
            broken = '{"name": "Car1", "components": [], "children": []}\n'
            (root / "templates" / "Car1.json").write_text(broken)
            with self.assertRaises(templates.TemplateError) as e:
                templates.dress(root, lambda p: p.stem == "Car1")
            self.assertIn("Car1.json", str(e.exception))
            self.assertIn("WheelFrontLeft", str(e.exception))
            self.assertEqual((root / "templates" / "Car1.json").read_text(), broken)

    def test_a_folder_without_templates_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.assertEqual(make_content.main(["--content", tmp]), 1)


class SoundsTest(unittest.TestCase):
    def test_the_music_loop_has_no_jump_at_its_seam(self):
        sys.path.insert(0, str(HERE.parent))
        import make_back_music
        s = make_back_music.loop_samples()
        steps = [abs(s[i + 1] - s[i]) for i in range(len(s) - 1)]
        seam = abs(s[0] - s[-1])
        # The seam is a step like any other in the loop, not a cut from a loud sample to 0.
        self.assertLessEqual(seam, max(steps))
        self.assertLess(seam, 0.02)

    def test_every_effect_starts_and_ends_silent(self):
        import sounds
        for name, samples in sounds.all_sounds().items():
            faded = sounds.fade_out(samples)
            peak = max(abs(v) for v in samples)
            self.assertGreater(peak, 0.0, name)
            self.assertLess(abs(samples[0]) / peak, 0.05, name)
            self.assertLess(abs(faded[-1]) / peak, 1e-6, name)


if __name__ == "__main__":
    unittest.main()
