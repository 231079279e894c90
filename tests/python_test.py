"""The Python module over the C library, compared with the program.

Run by CTest with TINKRA_LIBRARY naming the built libtinkra.so,
TINKRA_BINARY the program and TINKRA_SOURCE_DIR the source tree."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(os.environ["TINKRA_SOURCE_DIR"])
PROGRAM = os.environ["TINKRA_BINARY"]
sys.path.insert(0, str(SOURCE / "python"))
import tinkra  # noqa: E402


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
        ]
        for name, options, words in rows:
            with self.subTest(name=name, options=options):
                expected, _ = program(example(name), *words)
                self.assertEqual(tinkra.render(example(name), **options), expected)
        text = example("scale.mml").decode()
        self.assertEqual(tinkra.render(text), program(text.encode())[0])

    def test_bad_options_raise_an_error_that_names_the_argument(self):
        nan = float("nan")
        # A bad value: OptionError, a ValueError and a TinkraError with the
        # library's code, whose text starts with the argument as given.
        rows = [
            ({"rate": 0}, "rate=0: the sample rate is not 1 to 65535 Hz"),
            ({"rate": 3579546}, "rate=3579546: the sample rate is not 1 to 65535 Hz"),
            ({"rate": 2**32 + 22050}, "rate=4294989346: the sample rate"),  # no wrap
            ({"rate": -1}, "rate=-1: the sample rate is not 1 to 65535 Hz"),
            ({"bits": 12, "band_limited": True}, "bits=12: the bits are not 8, 16 or 24"),
            ({"gain": -3}, "gain=-3: only the band-limited rendering takes it"),
            ({"gain": 30, "band_limited": True}, "gain=30: the gain is -60 to +24 dB"),
            ({"gain": nan, "band_limited": True}, "gain=nan: a finite number of dB"),
            ({"gain": float("-inf"), "band_limited": True}, "gain=-inf: a finite number"),
            ({"normalize": True}, "normalize=True: only the band-limited rendering takes it"),
            ({"normalize": 3, "band_limited": True}, "normalize=3: the peak is -60 to 0 dBFS"),
            ({"normalize": nan, "band_limited": True}, "normalize=nan: a finite number"),
            ({"threads": 9, "band_limited": True}, "threads=9: threads is not 0 to 8"),
            ({"phase": "mixed", "band_limited": True},
             "phase='mixed': the step's shape is 'linear' or 'minimum'"),
            ({"phase": "linear"}, "phase='linear': only the band-limited rendering takes it"),
            ({"mute": [7]}, "mute=[7]: a muted voice is not one of the voices 1 to 6"),
            ({"mute": 0}, "mute=0: a muted voice is not one of the voices 1 to 6"),
        ]
        for options, text in rows:
            with self.subTest(options=options):
                with self.assertRaises(ValueError) as caught:
                    tinkra.render("C", **options)
                self.assertIsInstance(caught.exception, tinkra.TinkraError)
                self.assertTrue(str(caught.exception).startswith(text), caught.exception)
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

    def test_a_score_error_raises_with_its_message(self):
        with self.assertRaises(tinkra.TinkraError) as caught:
            tinkra.render("C D\nO9 C\n", name="song.mml")
        self.assertIn("song.mml:2:1: error: Octave out of range", str(caught.exception))
        self.assertEqual([m.line for m in caught.exception.messages], [2])


class Samples(unittest.TestCase):
    def test_the_waves_data(self):
        import numpy
        for options, dtype in [({}, numpy.uint8), ({"band_limited": True}, numpy.int16)]:
            with self.subTest(options=options):
                wave = tinkra.render(example("chords.mml"), **options)
                sound = tinkra.samples(example("chords.mml"), **options)
                self.assertEqual(sound.dtype, dtype)
                self.assertEqual(sound.astype("<" + sound.dtype.str[1:]).tobytes(), wave[44:])
        # 24 bits: int32 values of the file's three-byte samples.
        wave = tinkra.render(example("chords.mml"), band_limited=True, bits=24)
        sound = tinkra.samples(example("chords.mml"), band_limited=True, bits=24)
        self.assertEqual(sound.dtype, numpy.int32)
        data = wave[68:68 + 3 * len(sound)]
        self.assertEqual(len(data), 3 * len(sound))
        self.assertEqual([int.from_bytes(data[3 * i:3 * i + 3], "little", signed=True)
                          for i in range(0, len(sound), 97)], sound[::97].tolist())

    def test_without_numpy_a_clear_import_error(self):
        script = ("import sys; sys.modules['numpy'] = None; import tinkra\n"
                  "try:\n    tinkra.samples('C')\n"
                  "except ImportError as e:\n    print(e)\n")
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             env={**os.environ, "PYTHONPATH": str(SOURCE / "python")})
        self.assertIn("tinkra.samples needs NumPy", run.stdout, run.stderr)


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
