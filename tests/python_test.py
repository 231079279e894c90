"""The installed Python package, compared with the program.

Run by python_package_test.py in the virtual environment it installed the
package into, with TINKRA_BINARY naming the program and TINKRA_SOURCE_DIR
the source tree (for the examples only)."""

import inspect
import os
import re
import subprocess
import sys
import tempfile
import typing
import unittest
from pathlib import Path

import numpy

import tinkra

SOURCE = Path(os.environ["TINKRA_SOURCE_DIR"])
PROGRAM = os.environ["TINKRA_BINARY"]
# A score of an intro and a loop.
GAME = b"T150 L8 C E G\nO5 C <G E\nL4 C G\n"


def program(score, *words):
    """The program's WAVE bytes and standard error for the score's text."""
    with tempfile.TemporaryDirectory() as d:
        Path(d, "song.mml").write_bytes(score)
        run = subprocess.run([PROGRAM, *words, "--", "song.mml", "out.wav"], cwd=d,
                             capture_output=True)
        out = Path(d, "out.wav")
        return (out.read_bytes() if out.exists() else None), run.stderr.decode()


def example(name):
    return (SOURCE / "examples" / name).read_bytes()


class Render(unittest.TestCase):
    def test_the_programs_bytes(self):
        rows = [
            ("demo.mml", {}, []),
            ("six-voices.mml", {"rate": 44100}, ["--rate=44100"]),
            ("chords.mml", {"band_limited": True}, ["--band-limited"]),
            ("arpeggio.mml", {"band_limited": True, "bits": 8}, ["--band-limited", "--bits=8"]),
            ("six-voices.mml", {"mute": [2, 6]}, ["--mute=2,6"]),
            ("six-voices.mml", {"mute": 4}, ["--mute=4"]),
            ("six-voices.mml", {"band_limited": True, "bits": 24}, ["--band-limited", "--bits=24"]),
            ("six-voices.mml", {"band_limited": True, "gain": -4.2},
             ["--band-limited", "--gain=-4.2"]),
            ("chords.mml", {"band_limited": True, "normalize": True, "threads": 2},
             ["--band-limited", "--normalize", "--threads=2"]),
            ("chords.mml", {"band_limited": True, "bits": 24, "normalize": -6.5},
             ["--band-limited", "--bits=24", "--normalize=-6.5"]),
            ("arpeggio.mml", {"band_limited": True, "rate": 8000, "phase": "linear"},
             ["--band-limited", "--rate=8000", "--phase=linear"]),
            ("chords.mml", {"band_limited": True, "phase": "minimum"},
             ["--band-limited", "--phase=minimum"]),
            ("six-voices.mml", {"solo": [1, 3]}, ["--solo=1,3"]),
            ("six-voices.mml", {"solo": 2, "mute": 5}, ["--solo=2", "--mute=5"]),
            ("six-voices.mml", {"tempo_adjust": True, "rate": 11025},
             ["--tempo-adjust", "--rate=11025"]),
            ("six-voices.mml", {"band_limited": True, "pan": [-50, 50, 0, 0, -25, 25]},
             ["--band-limited", "--pan=-50,50,0,0,-25,25"]),
            ("chords.mml", {"band_limited": True, "bits": 24, "pan": (100,)},
             ["--band-limited", "--bits=24", "--pan=100"]),
        ]
        for name, options, words in rows:
            with self.subTest(name=name, options=options):
                expected, _ = program(example(name), *words)
                self.assertEqual(tinkra.render(example(name), **options), expected)
        text = example("scale.mml").decode()
        self.assertEqual(tinkra.render(text), program(text.encode())[0])

    def test_loops_fades_and_loop_points_as_the_program_makes_them(self):
        rows = [
            ({"loops": 3}, ["--loops=3"]),
            ({"loops": 2, "loop_from": 3}, ["--loops=2", "--loop-from=3"]),
            ({"loops": 2, "fade": 1.5}, ["--loops=2", "--fade=1.5"]),
            ({"fade": 0.25, "band_limited": True}, ["--fade=0.25", "--band-limited"]),
            ({"loops": 4, "fade": 0}, ["--loops=4", "--fade=0"]),
            ({"loop_points": True}, ["--loop-points"]),
            ({"loop_points": True, "loop_from": 2, "band_limited": True, "bits": 24},
             ["--loop-points", "--loop-from=2", "--band-limited", "--bits=24"]),
        ]
        for options, words in rows:
            with self.subTest(options=options):
                expected, said = program(GAME, *words)
                self.assertIsNotNone(expected, said)
                self.assertEqual(tinkra.render(GAME, **options), expected)
        self.assertIn(b"smpl", tinkra.render(GAME, loop_points=True))

    def test_bad_options_raise_the_librarys_code_and_text_naming_the_keyword(self):
        # A value that the library refuses: OptionError, a ValueError and a
        # TinkraError with the library's code and the reason of its check of
        # the same fields, after the keyword and its value as given.
        nan = float("nan")
        rows = [
            ({"rate": 0}, {"sample_rate": 0}, 3),
            ({"bits": 12, "band_limited": True}, {"bits": 12, "band_limited": True}, 4),
            ({"bits": 16}, {"bits": 16}, 4),
            ({"gain": -3}, {"gain_centibels": -300}, 13),
            ({"gain": 30, "band_limited": True}, {"gain_centibels": 3000, "band_limited": True}, 13),
            ({"normalize": True}, {"normalize": True}, 13),
            ({"normalize": 3, "band_limited": True},
             {"normalize": True, "normalize_centibels": 300, "band_limited": True}, 13),
            ({"threads": 9, "band_limited": True}, {"threads": 9, "band_limited": True}, 15),
            ({"phase": "linear"}, {"step_phase": 1}, 16),
            ({"loops": 1001}, {"loops": 1001}, 14),
            ({"fade": 600.5}, {"fade_ms": 600500}, 14),
            ({"loop_points": True, "loops": 2}, {"loop_points": True, "loops": 2}, 14),
            ({"loop_points": True, "fade": 2}, {"loop_points": True, "fade_ms": 2000}, 14),
            ({"pan": [0]}, {"stereo": True, "pan": [0]}, tinkra._native.ERROR_OPTION),
            ({"pan": (-101, 0), "band_limited": True},
             {"stereo": True, "pan": [-101, 0], "band_limited": True}, tinkra._native.ERROR_OPTION),
        ]
        for options, fields, code in rows:
            with self.subTest(options=options):
                said_code, said = tinkra._native.check_options(fields)
                self.assertEqual(said_code, code, said)
                self.assertTrue(said.startswith("bad option "), said)
                keyword, value = next(iter(options.items()))
                with self.assertRaises(ValueError) as caught:
                    tinkra.render("C", **options)
                error = caught.exception
                self.assertIsInstance(error, tinkra.OptionError)
                self.assertEqual((error.code, error.argument), (code, keyword))
                self.assertEqual(str(error), f"{keyword}={value!r}: {said.partition(': ')[2]}")
        # A value that no field of the library's options holds (a place too
        # many, a voice past 6, a word that is no shape, a line or passes of
        # 0, which the fields take as none, a number that is not one or
        # does not fit in 32 bits): the table's text of what the option
        # takes, with the code of its field.
        accepted = {o["name"].replace("-", "_"): o["accepted"] for o in tinkra._native.options()}
        rows = [
            ({"rate": -1}, 3),
            ({"rate": 2**32 + 22050}, 3),  # never wrapped
            ({"gain": nan, "band_limited": True}, 13),
            ({"gain": float("-inf"), "band_limited": True}, 13),
            ({"gain": 1e300, "band_limited": True}, 13),
            ({"normalize": nan, "band_limited": True}, 13),
            ({"phase": "mixed", "band_limited": True}, 16),
            ({"mute": [7]}, 5),
            ({"mute": 0}, 5),
            ({"solo": [2, 9]}, 5),
            ({"loops": 0}, 14),
            ({"loop_from": 0}, 14),
            ({"fade": -1}, 14),
            ({"fade": float("inf")}, 14),
            ({"threads": -1, "band_limited": True}, 15),
            ({"pan": [0] * 7, "band_limited": True}, tinkra._native.ERROR_OPTION),
            ({"pan": [2**31], "band_limited": True}, tinkra._native.ERROR_OPTION),
        ]
        for options, code in rows:
            keyword, value = next(iter(options.items()))
            with self.subTest(options=options), self.assertRaises(tinkra.OptionError) as caught:
                tinkra.render("C", **options)
            self.assertTrue(accepted[keyword])
            self.assertEqual(str(caught.exception), f"{keyword}={value!r}: {accepted[keyword]}")
            self.assertEqual((caught.exception.code, caught.exception.argument), (code, keyword))
        # What only the front end knows: solo is the other voices muted, and
        # the library's one refusal that needs the score, a loop's line.
        for options, text in (({"solo": 2, "mute": [1, 2]},
                               "solo=2: a voice cannot be both muted and solo"),
                              ({"loop_from": 7}, "loop_from=7: " + tinkra._native.result_text(14))):
            with self.subTest(options=options), self.assertRaises(tinkra.OptionError) as caught:
                tinkra.render("C", **options)
            self.assertEqual(str(caught.exception), text)
            self.assertEqual(caught.exception.argument, next(iter(options)))
        # A wrong type: TypeError naming the argument, never a value cut or
        # made up from it.
        rows = [
            ({"text": 123}, "text must be str or bytes, not int"),
            ({"text": None}, "text must be str or bytes, not NoneType"),
            ({"rate": 44100.7}, "rate must be an int, not float 44100.7"),
            ({"rate": 44100.0}, "rate must be an int, not float 44100.0"),
            ({"rate": True}, "rate must be an int, not bool True"),
            ({"threads": 2.5, "band_limited": True}, "threads must be an int, not float 2.5"),
            ({"bits": "16", "band_limited": True}, "bits must be an int, not str '16'"),
            ({"mute": "12"}, "mute must be an int, not str '12'"),
            ({"mute": [1.5]}, "mute must be an int, not float 1.5"),
            ({"gain": "3", "band_limited": True}, "gain must be a number, not str '3'"),
            ({"band_limited": "no"}, "band_limited must be True or False, not str 'no'"),
            ({"phase": 1, "band_limited": True}, "phase must be a str or None, not int"),
            ({"name": 5}, "name must be str, bytes or a path, not int"),
            ({"loops": 2.0}, "loops must be an int, not float 2.0"),
            ({"loop_from": "2"}, "loop_from must be an int, not str '2'"),
            ({"fade": "2"}, "fade must be a number, not str '2'"),
            ({"loop_points": 2}, "loop_points must be True or False, not int 2"),
            ({"bogus": 1}, "render() got an unexpected keyword argument 'bogus'"),
        ]
        for options, text in rows:
            with self.subTest(options=options):
                options = dict(options)
                score = options.pop("text", "C")
                with self.assertRaises(TypeError) as caught:
                    tinkra.render(score, **options)
                self.assertEqual(str(caught.exception), text)
        # What does fit is taken as it is: NumPy's integers, bytes-like scores.
        import numpy
        self.assertEqual(tinkra.render(bytearray(b"C"), rate=numpy.int32(8000), mute=[2]),
                         tinkra.render("C", rate=8000, mute=2))
        # Every function takes the options by keyword and names itself.
        for function in (tinkra.samples, tinkra.notes, tinkra.check, tinkra.Score):
            with self.subTest(function=function.__name__):
                with self.assertRaises(TypeError) as caught:
                    function("C", bogus=1)
                self.assertEqual(str(caught.exception),
                                 f"{function.__name__}() got an unexpected keyword argument 'bogus'")
                with self.assertRaises(TypeError):
                    function("C", 22050)  # never by position
        for pan in ("0", 0.5, [0.5]):
            with self.subTest(pan=pan), self.assertRaises(TypeError):
                tinkra.render("C", band_limited=True, pan=pan)
        self.assertEqual(tinkra.render("C", pan=None), tinkra.render("C"))

    def test_every_option_of_the_table_is_refused_as_the_library_refuses_it(self):
        # Each option that a conversion takes, at the ends of its range and
        # a step past them, each choice, with and without the band-limited
        # rendering, alone and with each option it excludes: the package
        # refuses just what the library's check of its fields refuses, with
        # the library's code and reason. An option added to the table is
        # checked here with no change to the package.
        table = {o["name"].replace("-", "_"): o for o in tinkra._native.options()
                 if o["field"] and o["name"] not in ("check", "band-limited")}
        units = {"count": 1, "decibels": 100, "seconds": 1000}

        def values(keyword, info):
            if info["type"] in units:
                unit = units[info["type"]]
                ends = [info["lowest"], info["highest"], info["lowest"] - 1, info["highest"] + 1]
                return [e if unit == 1 else e / unit for e in ends]
            if info["type"] == "levels":
                return [[info["lowest"]], [info["highest"]], [info["highest"] + 1]]
            if info["type"] == "choice":
                words = info["choices"].split("|")
                return [int(w) if w.isdigit() else w for w in words]
            return {"flag": [True], "voices": [1, 6]}[info["type"]]

        def a_value(keyword):
            return next(v for v in values(keyword, table[keyword])
                        if v not in (0, 1, [0]) or table[keyword]["type"] == "flag")

        cases = []
        for keyword, info in table.items():
            for value in values(keyword, info):
                cases.append({keyword: value})
            for other in info["excludes"].split():
                other = other.replace("-", "_")
                if other in table:
                    cases.append({keyword: a_value(keyword), other: a_value(other)})
        refused = 0
        for case in cases:
            for extra in ({}, {"band_limited": True}):
                options = {**case, **extra}
                with self.subTest(options=options):
                    try:
                        fields = tinkra._made_fields("check", options)
                    except tinkra.OptionError:
                        continue  # no field holds it: the table's text, tested above
                    code, said = tinkra._native.check_options(fields)
                    if code == 0:
                        # (A loop's line is the score's to refuse.)
                        tinkra._fields("check", options)
                        continue
                    refused += 1
                    with self.assertRaises(tinkra.OptionError) as caught:
                        tinkra.check("C", **options)
                    error = caught.exception
                    self.assertEqual(error.code, code)
                    self.assertIn(error.argument, options)
                    self.assertEqual(str(error), f"{error.argument}="
                                     f"{options[error.argument]!r}: {said.partition(': ')[2]}")
        self.assertGreater(refused, 20)

    def test_a_score_error_raises_with_its_message(self):
        for function in (tinkra.render, tinkra.samples, tinkra.notes, tinkra.Score):
            with self.subTest(function=function.__name__):
                with self.assertRaises(tinkra.ScoreError) as caught:
                    function("C D\nO9 C\n", name="song.mml")
                self.assertIsInstance(caught.exception, tinkra.TinkraError)
                self.assertIn("song.mml:2:1: error: Octave out of range", str(caught.exception))
                self.assertEqual([m.line for m in caught.exception.messages], [2])

    def test_the_keywords_are_the_librarys_options(self):
        # Each option of the library's list that a conversion takes is a
        # keyword of render, by the same name, with a type hint of its kind
        # and its default; the check has a function of its own. An option
        # added to the list and not to the package fails here.
        table = {o["name"].replace("-", "_"): o for o in tinkra._native.options()}
        conversion = {k: o for k, o in table.items() if o["field"] and k != "check"}
        parameters = {p.name: p for p in inspect.signature(tinkra.render).parameters.values()
                      if p.kind is inspect.Parameter.KEYWORD_ONLY}
        hints = typing.get_type_hints(tinkra.render)
        self.assertGreaterEqual(len(conversion), 14, sorted(conversion))
        # Besides them only the score's name, which the program takes from
        # the file.
        own = {"name"}
        self.assertEqual(set(parameters) - set(conversion), own)
        kinds_of = {"count": int, "decibels": float, "seconds": float, "flag": bool}
        for keyword, info in conversion.items():
            with self.subTest(keyword=keyword):
                self.assertIn(keyword, parameters)
                hint, default = hints[keyword], parameters[keyword].default
                kinds = set(typing.get_args(hint)) - {type(None)} or {hint}
                if info["type"] == "choice":
                    literal = [t for t in kinds if typing.get_origin(t) is typing.Literal]
                    self.assertEqual(len(literal), 1, hint)
                    self.assertEqual([str(w) for w in typing.get_args(literal[0])],
                                     info["choices"].split("|"))
                elif info["type"] == "voices":
                    self.assertEqual(hint, tinkra.Voices)
                elif info["type"] == "levels":
                    # A place for each voice: a sequence of whole numbers.
                    sequence = [t for t in kinds if typing.get_args(t) == (int,)]
                    self.assertEqual(len(sequence), 1, hint)
                elif keyword == "normalize":
                    self.assertEqual(kinds, {bool, float})  # True: the table's default peak
                else:
                    self.assertIn(kinds_of[info["type"]], kinds, hint)
                # The default is the table's, or None where the library's
                # own stands (a line, a fade or a shape left out).
                if default is None:
                    self.assertIn(type(None), typing.get_args(hint))
                elif info["type"] == "flag":
                    self.assertIs(default, False)
                elif info["type"] == "voices":
                    self.assertEqual(default, ())
                else:
                    self.assertEqual(default, int(info["default"]))
        # The ranges are the table's: its ends are taken and one step past
        # either end is refused, naming the keyword, with a text that gives
        # the end.
        units = {"count": 1, "decibels": 100, "seconds": 1000}
        for keyword, info in conversion.items():
            if info["type"] not in units:
                continue
            unit = units[info["type"]]
            lowest, highest = info["lowest"] / unit, info["highest"] / unit
            if unit == 1:
                lowest, highest = int(lowest), int(highest)
            extra = {"band_limited": True} if "band-limited" in info["needs"].split() else {}
            with self.subTest(keyword=keyword, lowest=lowest, highest=highest):
                tinkra.check("C", **extra, **{keyword: lowest})
                for value in (lowest - 1 / unit, highest + 1 / unit):
                    value = int(value) if unit == 1 else value
                    with self.assertRaises(tinkra.OptionError) as caught:
                        tinkra.check("C", **extra, **{keyword: value})
                    self.assertEqual(caught.exception.argument, keyword)
                    if highest < 2**31 - 1:
                        self.assertIn(f"{highest:g}", str(caught.exception))
        # Every field of the C library's options is set from one of them
        # (band_limited stands for the rendering's field).
        header = (SOURCE / "include" / "tinkra.h").read_text()
        struct = header[header.index("typedef struct tinkra_options {"):
                        header.index("} tinkra_options;")]
        fields = set(re.findall(r"(\w+)(?:\[\d+\])?;", re.sub(r"/\*.*?\*/", "", struct, flags=re.S)))
        everything = dict(band_limited=True, bits=16, mute=1, solo=2, tempo_adjust=True, gain=1,
                          normalize=-3, phase="linear", threads=1, loop_from=1, loops=2, fade=1,
                          pan=[-10], name="song.mml")
        given = set(tinkra._fields("render", everything, check_only=True, extra_warnings=True))
        self.assertEqual(given | {"struct_size", "rendering"}, fields)
        hints = typing.get_type_hints(tinkra.render)
        keywords = list(parameters)
        self.assertEqual(list(tinkra.Options.__annotations__), keywords)
        self.assertEqual(typing.get_type_hints(tinkra.Options), {k: hints[k] for k in keywords})
        self.assertEqual(hints["return"], bytes)


def file_samples(wave, bits):
    """The signed values of a WAVE file's data (after its 44-byte header, or
    68 for the 24-bit form) and the full scale of its samples."""
    if bits == 8:
        return numpy.frombuffer(wave[44:], numpy.uint8).astype(numpy.int64) - 128, 128
    if bits == 16:
        return numpy.frombuffer(wave[44:], "<i2").astype(numpy.int64), 32768
    data = numpy.frombuffer(wave[68:], numpy.uint8)
    data = data[:len(data) // 3 * 3].reshape(-1, 3).astype(numpy.int64)
    value = data[:, 0] | data[:, 1] << 8 | data[:, 2] << 16
    return numpy.where(value >= 1 << 23, value - (1 << 24), value), 1 << 23


class Samples(unittest.TestCase):
    def test_every_dtype_is_the_files_samples(self):
        score = example("chords.mml")
        for bits in (8, 16, 24):
            options = {"band_limited": bits > 8, "bits": bits}
            values, scale = file_samples(tinkra.render(score, **options), bits)
            with self.subTest(bits=bits):
                default = tinkra.samples(score, **options)
                self.assertEqual((default.dtype, default.shape), (numpy.float32, values.shape))
                self.assertTrue(numpy.array_equal(default, (values / scale).astype(numpy.float32)))
                self.assertGreaterEqual(default.min(), -1.0)
                self.assertLess(default.max(), 1.0)
                wide = tinkra.samples(score, dtype="int32", **options)
                self.assertEqual(wide.dtype, numpy.int32)
                self.assertTrue(numpy.array_equal(wide, values * (2**31 // scale)))
                short = tinkra.samples(score, dtype=numpy.int16, **options)
                self.assertEqual(short.dtype, numpy.int16)
                self.assertTrue(numpy.array_equal(short, (values * 32768) // scale))
                native = tinkra.samples(score, dtype="native", **options)
                self.assertEqual(native.dtype, {8: numpy.uint8, 16: numpy.int16, 24: numpy.int32}[bits])
                self.assertTrue(numpy.array_equal(native, values + (128 if bits == 8 else 0)))
        with self.assertRaises(ValueError):
            tinkra.samples("C", dtype="float64")

    def test_two_channels_come_as_pairs(self):
        # Voice 1 at the left: the left column is its mono sound, the right
        # silent; voice 2 at the right, alone.
        score = b"V12L8CDEG,V9O3C4G4\n"
        for dtype in ("float32", "int16", "native"):
            with self.subTest(dtype=dtype):
                pair = tinkra.samples(score, dtype=dtype, band_limited=True, pan=[-100, 100])
                first = tinkra.samples(score, dtype=dtype, band_limited=True, solo=1)
                second = tinkra.samples(score, dtype=dtype, band_limited=True, solo=2)
                self.assertEqual(pair.shape, (len(first), 2))
                self.assertTrue(numpy.array_equal(pair[:, 0], first))
                self.assertTrue(numpy.array_equal(pair[:, 1], second))
        alone = tinkra.samples(score, dtype="int16", band_limited=True, pan=[-100], mute=2)
        self.assertFalse(alone[:, 1].any())
        with tinkra.Score(score, band_limited=True, pan=[0]) as opened:
            self.assertEqual(opened.channels, 2)
            blocks = [opened.read(1000) for _ in range(3)]
            self.assertEqual([b.shape for b in blocks], [(1000, 2)] * 3)
        with tinkra.Score(score, band_limited=True) as opened:
            self.assertEqual(opened.channels, 1)
        with self.assertRaises(TypeError):
            tinkra.samples("C", dtype=5.5)

    def test_without_numpy_a_clear_import_error(self):
        script = ("import sys; sys.modules['numpy'] = None; import tinkra\n"
                  "assert tinkra.render('C')[:4] == b'RIFF'\n"
                  "try:\n    tinkra.samples('C')\n"
                  "except ImportError as e:\n    print(e)\n")
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
        self.assertIn("tinkra's samples need NumPy", run.stdout, run.stderr)


class Streaming(unittest.TestCase):
    def test_blocks_of_the_open_score_make_the_whole_sound(self):
        whole = tinkra.samples(GAME, loops=3, band_limited=True)
        with tinkra.Score(GAME, loops=3, band_limited=True, block=1000) as score:
            self.assertEqual((score.rate, score.channels, score.bits), (22050, 1, 16))
            self.assertEqual(len(score), len(whole))
            self.assertAlmostEqual(score.duration, len(whole) / 22050)
            blocks = list(score)
            self.assertTrue(all(len(b) == 1000 for b in blocks[:-1]))
            self.assertTrue(0 < len(blocks[-1]) <= 1000)
            self.assertTrue(numpy.array_equal(numpy.concatenate(blocks), whole))
            self.assertEqual(len(score.read(10)), 0)  # at the end
            # Odd reads from a position give the same frames.
            score.seek(777)
            parts = [score.read(n) for n in (1, 333, 4096)]
            self.assertTrue(numpy.array_equal(numpy.concatenate(parts), whole[777:777 + 4430]))
            score.rewind()
            self.assertTrue(numpy.array_equal(score.read(), whole))
            self.assertEqual(score.wave(), tinkra.render(GAME, loops=3, band_limited=True))
            self.assertEqual(score.notes, tinkra.notes(GAME, loops=3))
            self.assertEqual(score.messages, [])
            with self.assertRaises(ValueError):
                score.seek(len(whole) + 1)
        with self.assertRaises(ValueError):
            score.read(1)  # closed
        with self.assertRaises(ValueError):
            score.rate
        with tinkra.Score("C X", dtype="int16", rate=8000) as score:
            self.assertEqual(score.rate, 8000)
            self.assertEqual(score.read(5).dtype, numpy.int16)
            self.assertEqual([m.kind for m in score.messages], ["warning"])


class Installed(unittest.TestCase):
    def test_the_package_carries_its_engine_and_its_types(self):
        package = Path(tinkra.__file__).parent
        self.assertTrue(package.is_relative_to(sys.prefix), package)
        self.assertTrue(Path(tinkra._native.__file__).is_relative_to(package))
        self.assertTrue((package / "py.typed").exists())
        self.assertNotIn("TINKRA_LIBRARY", os.environ)


class Check(unittest.TestCase):
    def test_every_message_as_the_program_gives_it(self):
        score = b"T120 C4 X3 D\nO4 C, V16 E\nO9\n"
        _, said = program(score, "--check", "--diagnostics=gnu", "--quiet")
        messages = tinkra.check(score, name="song.mml")
        self.assertEqual("".join(m.text + "\n" for m in messages), said)
        self.assertEqual(messages[1], tinkra.Message(
            2, 7, 2, "error",
            'song.mml:2:7: error: Volume out of range "V16" (voice 2; volume is 0 to 15)'))
        self.assertEqual([m.kind for m in messages], ["warning", "error", "error"])
        self.assertEqual(tinkra.check("C D E"), [])


class Notes(unittest.TestCase):
    def test_the_notes_and_rests_by_start(self):
        # With tempo adjust a quarter note at T120 is 11025 samples at 22050 Hz.
        events = tinkra.notes("T120 L4 C R, O5 V3 E2\n", tempo_adjust=True)
        self.assertEqual(events, [
            tinkra.Note(1, 36, 8, 0.0, 0.5, 0, 11025, 1, 9),
            tinkra.Note(2, 52, 3, 0.0, 1.0, 0, 22050, 1, 20),
            tinkra.Note(1, -1, 8, 0.5, 1.0, 11025, 22050, 1, 11),
        ])
        self.assertTrue(events[2].is_rest)
        with self.assertRaises(tinkra.TinkraError):
            tinkra.notes("C", rate=0)


class Version(unittest.TestCase):
    def test_the_module_is_the_librarys_version(self):
        self.assertEqual(tinkra.__version__, tinkra.version())


if __name__ == "__main__":
    unittest.main()
