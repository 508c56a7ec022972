#!/usr/bin/env python3
"""Tests of the level composer: reading the design table, placing a level, the command batch."""
import contextlib
import io
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import compose_levels as cl  # noqa: E402

GOOD = {"Level": "1", "Blocks": "L C S L", "Length": "130", "People": "8", "Armed": "25%",
        "Crossings": "1", "Cars": "2", "Car delay (s)": "1.5-3", "Cloud grace (s)": "8",
        "Cloud speed": "1.5", "Explosion bombs": "1", "Freezing bombs": "1", "Items": "1",
        "Obstacles": "0", "IsLet": "no", "Assembled": "no", "Seed": "7"}


def table_text(rows):
    head = "| " + " | ".join(cl.COLUMNS) + " |\n|" + "---|" * len(cl.COLUMNS) + "\n"
    return "# Levels\n\n" + head + "".join("| " + " | ".join(r[c] for c in cl.COLUMNS) + " |\n" for r in rows)


def thirty(changes_of_level=None):
    changes_of_level = changes_of_level or {}
    rows = []
    for n in range(1, cl.LEVEL_COUNT + 1):
        r = dict(GOOD, Level=str(n))
        r.update(changes_of_level.get(n, {}))
        rows.append(r)
    return rows


class TableTest(unittest.TestCase):
    def read(self, rows):
        with tempfile.TemporaryDirectory() as tmp:
            p = pathlib.Path(tmp) / "design.md"
            p.write_text(table_text(rows))
            return cl.read_table(p, cl.DEFAULT_CONTENT)

    def test_a_good_table_reads_every_column(self):
        levels = self.read(thirty())
        self.assertEqual(len(levels), 30)
        lv = levels[0]
        self.assertEqual((lv.blocks, lv.length, lv.people, lv.armed, lv.cars, lv.car_delay),
                         (["L", "C", "S", "L"], 130, 8, 2, 2, (1.5, 3.0)))
        self.assertEqual((lv.cloud_grace, lv.cloud_speed, lv.is_let, lv.assembled, lv.seed), (8, 1.5, False, False, 7))

    def test_bad_cells_are_refused_naming_the_level_and_the_column(self):
        cases = [
            ({"Blocks": "L X L"}, 'column "Blocks": unknown block "X"'),
            ({"Blocks": "S C L", "Length": "90"}, "starts with a long block"),
            ({"Blocks": "L C S C", "Length": "120", "Crossings": "2"}, "finish stands on a long block"),
            ({"Length": "131"}, 'column "Length": 131, but the blocks make 130'),
            ({"People": "eight"}, 'column "People": expected a whole number'),
            ({"Armed": "120%"}, 'column "Armed": expected a share'),
            ({"Armed": "0.5"}, 'column "Armed": expected a share'),
            ({"Crossings": "2"}, "but \"Blocks\" has 1 crossing blocks"),
            ({"Cars": "-"}, 'column "Cars": expected a whole number'),
            ({"Car delay (s)": "3-1.5"}, "needs 0 < shortest <= longest"),
            ({"Car delay (s)": "soon"}, 'expected "shortest-longest"'),
            ({"Cloud speed": "3"}, "below the runner's 3 units per second"),
            ({"Cloud grace (s)": "-1"}, 'column "Cloud grace (s)": expected a number'),
            ({"Obstacles": "1"}, 'column "IsLet": no, but the level has 1 obstacles'),
            ({"Obstacles": "3", "IsLet": "yes"}, 'column "Obstacles": 3 is outside 0..2'),
            ({"Assembled": "yes"}, "has no slot R"),
            ({"Blocks": "L R C L", "Length": "150"}, "slots R are only for a street assembled at start"),
            ({"Blocks": "L C R L", "Length": "150", "Assembled": "yes"}, "slots R follow the first block"),
            ({"IsLet": "maybe"}, "expected yes or no"),
        ]
        for change, message in cases:
            with self.subTest(change=change):
                with self.assertRaises(cl.TableError) as e:
                    self.read(thirty({4: change}))
                self.assertIn("(level 4)", str(e.exception))
                self.assertIn(message, str(e.exception))

    def test_levels_must_be_one_to_thirty_in_order(self):
        rows = thirty()
        del rows[10]
        with self.assertRaises(cl.TableError) as e:
            self.read(rows)
        self.assertIn("levels 1 to 30 in order", str(e.exception))
        rows = thirty()
        rows[3], rows[4] = rows[4], rows[3]
        with self.assertRaises(cl.TableError):
            self.read(rows)

    def test_a_missing_column_or_a_short_row_is_named(self):
        with self.assertRaises(cl.TableError) as e:
            cl.read_table_rows("| Level | Blocks |\n|---|---|\n| 1 | L |\n", "t.md")
        self.assertIn('no column "Length"', str(e.exception))
        text = table_text(thirty()).replace("| 7 | L C S L | 130 |", "| 7 | L C S L |")
        with self.assertRaises(cl.TableError) as e:
            cl.read_table_rows(text, "t.md")
        self.assertIn("16 cells, the header has 17", str(e.exception))
        with self.assertRaises(cl.TableError) as e:
            cl.read_table_rows("no table here\n", "t.md")
        self.assertIn("no table", str(e.exception))


class LayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.levels = cl.read_table(cl.DEFAULT_TABLE, cl.DEFAULT_CONTENT)

    def test_blocks_follow_the_composed_street_spacing_rule(self):
        self.assertEqual(cl.street_layout(["L", "C", "S", "L"]), [0, 35, 60, 90])
        # the square's gap of 2 pushes everything after it
        self.assertEqual(cl.street_layout(["L", "Q", "L"]), [0, 38, 78])
        self.assertEqual(cl.street_length(["L", "Q", "L"]), 118)

    def test_nothing_stands_where_it_must_not_on_any_level(self):
        for lv in self.levels:
            lay = cl.plan(lv)
            with self.subTest(level=lv.number):
                for t in lay.things:
                    self.assertGreaterEqual(t.x, lay.player_x + cl.QUIET_AFTER_START, t.name)
                    self.assertLessEqual(t.x, lay.finish_x - cl.QUIET_BEFORE_FINISH, t.name)
                    self.assertLessEqual(abs(t.z), cl.ROAD_HALF_WIDTH - 2, t.name)
                    for c in lay.crossings:
                        self.assertGreaterEqual(abs(t.x - c), cl.CAR_LANES_HALF, f"{t.name} in the lanes at {c}")
                    for f in lay.obstacles:
                        self.assertFalse(f - cl.FENCE_BEFORE < t.x < f + cl.FENCE_AFTER, f"{t.name} at the fence {f}")
                for f in lay.obstacles:
                    for c in lay.crossings:
                        self.assertGreater(abs(f - c), cl.CAR_LANES_HALF, f"fence {f} on the crossing {c}")
                counts = {}
                for t in lay.things:
                    counts[t.kind] = counts.get(t.kind, 0) + 1
                self.assertEqual(counts.get("LevelPeopleArmed", 0), lv.armed)
                self.assertEqual(counts.get("LevelPeopleArmed", 0) + counts.get("LevelPeopleUnarmed", 0), lv.people)
                self.assertEqual(counts.get("BombExplosion", 0), lv.explosion_bombs)
                self.assertEqual(counts.get("BombFreezing", 0), lv.freezing_bombs)
                self.assertEqual(counts.get("ItemBat", 0), lv.items)
                self.assertEqual(len(lay.obstacles), lv.obstacles)
                self.assertEqual(len({t.name for t in lay.things}), len(lay.things), "names are unique")

    def test_the_first_people_the_runner_meets_are_unarmed(self):
        for lv in self.levels:
            people = sorted((t for t in cl.plan(lv).things if t.kind.startswith("LevelPeople")), key=lambda t: t.x)
            with self.subTest(level=lv.number):
                self.assertEqual(people[0].kind, "LevelPeopleUnarmed")
                self.assertEqual(people[1].kind, "LevelPeopleUnarmed")

    def test_the_seed_alone_decides_the_places(self):
        lv = self.levels[9]
        self.assertEqual(cl.plan(lv).things, cl.plan(lv).things)
        other = cl.Level(**{**lv.__dict__, "seed": lv.seed + 1})
        self.assertNotEqual([(t.x, t.z) for t in cl.plan(lv).things], [(t.x, t.z) for t in cl.plan(other).things])

    def test_a_fence_on_a_crossing_is_refused(self):
        lv = cl.Level(**{**self.levels[1].__dict__, "blocks": ["L", "S", "C", "L", "C", "L"], "length": 200})
        with self.assertRaises(cl.TableError) as e:
            cl.plan(lv)
        self.assertIn("falls on a crossing", str(e.exception))

    def test_guns_stand_where_the_horde_can_take_them(self):
        for lv in self.levels:
            lay = cl.plan(lv)
            people = sorted((t for t in lay.things if t.kind.startswith("LevelPeople")), key=lambda t: t.x)
            with self.subTest(level=lv.number):
                for i, p in enumerate(people):
                    if p.kind != "LevelPeopleArmed":
                        continue
                    for c in lay.crossings:
                        self.assertFalse(c - cl.NO_GUNS_BEFORE_CROSSING < p.x < c + cl.NO_GUNS_AFTER_CROSSING,
                                         f"{p.name} at {p.x} by the crossing at {c}")
                    self.assertGreaterEqual(i, 3, f"{p.name} has fewer than three people before it")

    def test_more_guns_than_the_horde_can_take_are_refused(self):
        lv = cl.Level(**{**self.levels[0].__dict__, "people": 6, "armed_share": 0.8})
        with self.assertRaises(cl.TableError) as e:
            cl.plan(lv)
        self.assertIn("5 armed of 6 people is more than the horde can take", str(e.exception))


class CommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.levels = cl.read_table(cl.DEFAULT_TABLE, cl.DEFAULT_CONTENT)

    def test_the_batch_follows_the_row(self):
        for lv in self.levels:
            cmds = cl.commands(cl.plan(lv))
            with self.subTest(level=lv.number):
                self.assertEqual(cmds.count("run GenerationLevel.CreateFenceOnCenter"), 1 if lv.obstacles else 0)
                self.assertEqual(sum(c.startswith("add Obstacle ") for c in cmds), max(0, lv.obstacles - 1))
                self.assertEqual(sum(c.startswith("add Crossing ") for c in cmds), lv.crossings)
                self.assertEqual("add StreetRepeater --position 40,0,0" in cmds, lv.assembled)
                if lv.assembled:
                    slots = lv.blocks.count("R")
                    self.assertIn(f"set StreetRepeater RepeaterManager repeatersCount '{slots}'", cmds)
                self.assertEqual(cmds[-1], "run GenerationLevel.NavigationBake")
                self.assertLess(cmds.index("run GenerationLevel.GenerateCity"), cmds.index(cmds[-1]))
                # one word per argument: the tool splits lines on spaces
                for c in cmds:
                    if c.startswith("set "):
                        self.assertEqual(len(c.split(" ")), 5, c)

    def test_a_bad_table_writes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            table = pathlib.Path(tmp) / "design.md"
            table.write_text(table_text(thirty({12: {"Cloud speed": "4"}})))
            out = pathlib.Path(tmp) / "out"
            err = io.StringIO()
            with contextlib.redirect_stderr(err):
                rc = cl.main(["--table", str(table), "--out", str(out), "--tool", "/nonexistent"])
            self.assertEqual(rc, 2)
            self.assertIn("(level 12)", err.getvalue())
            self.assertFalse(out.exists())


if __name__ == "__main__":
    unittest.main()
