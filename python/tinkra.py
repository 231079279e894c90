"""Tinkra from Python: MML scores to WAVE bytes, samples, messages.

    import tinkra
    wave = tinkra.render("T120 O4 L8 C E G >C", rate=44100)
    open("song.wav", "wb").write(wave)

A thin layer over the C library (libtinkra.so) through ctypes; nothing to
build. The library is looked for in this order: the file named by the
environment variable TINKRA_LIBRARY, a build of the source tree beside this
file (../build/libtinkra.so), then the system's loader (libtinkra.so.0).

A score is text (str, given to the library as UTF-8) or bytes. Every
function takes the same options: rate (Hz, the range --rate takes), band_limited,
bits (8, 16 or 24; None: 8 for the exact rendering, 16 band-limited), mute
(voice numbers 1 to 6), tempo_adjust, name (the score's name in message
texts), and for the band-limited rendering gain (dB), normalize (the peak
in dBFS, or True for -1), threads (0: as many as the machine has) and phase
(the step's shape, "linear" or "minimum"; None: by the rate). An option
of the wrong type raises TypeError, one with a bad value OptionError (a
ValueError), each naming the argument; a score error raises TinkraError
with the library's message.
"""

import ctypes
import ctypes.util
import dataclasses
import math
import numbers
import operator
import os
from pathlib import Path

__version__ = "0.2.0"

__all__ = ["TinkraError", "OptionError", "Message", "Note", "render", "samples", "check",
           "notes", "version"]


class TinkraError(Exception):
    """A result code of the library other than success, with its text.

    `code` is the library's number, `messages` the score's messages (a list
    of Message) when the score was read."""

    def __init__(self, code, text, messages=()):
        super().__init__(text)
        self.code = code
        self.messages = list(messages)


class OptionError(TinkraError, ValueError):
    """An option's value that the library cannot take: a ValueError whose
    text begins with the argument as given ("rate=0: ..."); `argument` is
    its name and `code` the library's code for it."""

    def __init__(self, code, argument, value, reason):
        super().__init__(code, f"{argument}={value!r}: {reason}")
        self.argument = argument


@dataclasses.dataclass(frozen=True)
class Message:
    """One message about the score; line and column from 1, voice 1 to 6
    (0 for none); kind "warning", "error" or "failure"; text as the program
    prints it with --diagnostics=gnu."""

    line: int
    column: int
    voice: int
    kind: str
    text: str


@dataclasses.dataclass(frozen=True)
class Note:
    """One note or rest as it plays: voice 1 to 6; note the entry of the
    tone table, 12 * (octave - 1) + semitone (C = 0), or -1 for a rest;
    volume 0 to 15; start and end in seconds, start_frame and end_frame in
    samples (the frame at which the voice's next command takes over); line
    and column of the command in the score, from 1."""

    voice: int
    note: int
    volume: int
    start: float
    end: float
    start_frame: int
    end_frame: int
    line: int
    column: int

    @property
    def is_rest(self):
        return self.note < 0


class _Options(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("sample_rate", ctypes.c_uint32),
        ("band_limited", ctypes.c_int),
        ("bits", ctypes.c_uint32),
        ("muted_voices", ctypes.c_uint32),
        ("tempo_adjust", ctypes.c_int),
        ("check_only", ctypes.c_int),
        ("extra_warnings", ctypes.c_int),
        ("score_name", ctypes.c_char_p),
        ("gain_centibels", ctypes.c_int32),
        ("loop_from", ctypes.c_int32),
        ("loops", ctypes.c_uint32),
        ("fade_ms", ctypes.c_uint32),
        ("loop_points", ctypes.c_int),
        ("threads", ctypes.c_uint32),
        ("normalize", ctypes.c_int),
        ("normalize_centibels", ctypes.c_int32),
        ("step_phase", ctypes.c_uint32),
        # The header's fields in its order; band_limited above still asks
        # for the band-limited rendering, and this one stays 0.
        ("rendering", ctypes.c_uint32),
    ]


class _Message(ctypes.Structure):
    _fields_ = [
        ("line", ctypes.c_int32),
        ("column", ctypes.c_int32),
        ("voice", ctypes.c_int32),
        ("kind", ctypes.c_int),
        ("text", ctypes.c_char_p),
    ]


class _Note(ctypes.Structure):
    _fields_ = [
        ("voice", ctypes.c_int32),
        ("note", ctypes.c_int32),
        ("volume", ctypes.c_int32),
        ("line", ctypes.c_int32),
        ("column", ctypes.c_int32),
        ("start_frame", ctypes.c_uint64),
        ("end_frame", ctypes.c_uint64),
        ("start_seconds", ctypes.c_double),
        ("end_seconds", ctypes.c_double),
    ]


_OK = 0
_ERROR_RATE = 3
_ERROR_BITS = 4
_ERROR_MUTE = 5
_ERROR_SCORE = 7
_ERROR_GAIN = 13
_ERROR_THREADS = 15
_ERROR_PHASE = 16
_KINDS = {0: "warning", 1: "error", 2: "failure"}
_WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


def _find_library():
    named = os.environ.get("TINKRA_LIBRARY")
    if named:
        return ctypes.CDLL(named)
    beside = Path(__file__).resolve().parent.parent / "build" / "libtinkra.so"
    if beside.exists():
        return ctypes.CDLL(str(beside))
    try:
        return ctypes.CDLL("libtinkra.so.0")
    except OSError:
        found = ctypes.util.find_library("tinkra")
        if found is None:
            raise OSError(
                "libtinkra.so not found: set TINKRA_LIBRARY to its path, build "
                "the source tree (cmake --build build), or install the library"
            ) from None
        return ctypes.CDLL(found)


def _declare(lib):
    score_p = ctypes.c_void_p
    size_p = ctypes.POINTER(ctypes.c_size_t)
    signatures = {
        "tinkra_result_text": (ctypes.c_char_p, [ctypes.c_int]),
        "tinkra_version": (ctypes.c_char_p, []),
        "tinkra_options_init_size": (None, [ctypes.POINTER(_Options), ctypes.c_size_t]),
        "tinkra_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t,
                                       ctypes.POINTER(_Options), ctypes.POINTER(score_p)]),
        "tinkra_close": (None, [score_p]),
        "tinkra_bits": (ctypes.c_uint32, [score_p]),
        "tinkra_frame_count": (ctypes.c_uint64, [score_p]),
        "tinkra_read_samples": (ctypes.c_int, [score_p, ctypes.c_void_p, ctypes.c_size_t, size_p]),
        "tinkra_write_wave": (ctypes.c_int, [score_p, _WRITE_FN, ctypes.c_void_p]),
        "tinkra_message_count": (ctypes.c_size_t, [score_p]),
        "tinkra_message_at": (ctypes.POINTER(_Message), [score_p, ctypes.c_size_t]),
        "tinkra_note_count": (ctypes.c_size_t, [score_p]),
        "tinkra_note_at": (ctypes.POINTER(_Note), [score_p, ctypes.c_size_t]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


_lib = _declare(_find_library())


def _text(code):
    return _lib.tinkra_result_text(code).decode()


def _whole(argument, value):
    """An option's whole number: an int, or a number that is one (NumPy's
    integers); a float is refused rather than cut, and so is a bool."""
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{argument} must be an int, not {type(value).__name__} {value!r}")
    return operator.index(value)


def _finite(argument, value):
    """An option's real number, which must be finite."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{argument} must be a number, not {type(value).__name__} {value!r}")
    if not math.isfinite(value):
        raise OptionError(_ERROR_GAIN, argument, value, "a finite number of dB")
    return float(value)


def _flag(argument, value):
    """A yes/no option: a bool, or the ints 0 and 1."""
    if isinstance(value, bool) or (type(value) is int and value in (0, 1)):
        return 1 if value else 0
    raise TypeError(f"{argument} must be True or False, not {type(value).__name__} {value!r}")


def _u32(value):
    """A whole number as the library's field holds it; one that does not fit
    becomes a value the library refuses, not the wrapped one that ctypes
    would store."""
    return value if 0 <= value < 2**32 else 2**32 - 1


def _mask(mute):
    """The muted voices, 1 to 6, as the library's bits; one number is one
    voice."""
    voices = [mute] if not hasattr(mute, "__iter__") or isinstance(mute, str) else list(mute)
    mask = 0
    for voice in voices:
        voice = _whole("mute", voice)
        if not 1 <= voice <= 6:
            raise OptionError(_ERROR_MUTE, "mute", mute, _text(_ERROR_MUTE))
        mask |= 1 << (voice - 1)
    return mask


def _centibels(argument, value, lowest, highest, reason):
    """A number of dB as hundredths, in the library's range for it."""
    db = _finite(argument, value)
    if not lowest <= db <= highest:
        raise OptionError(_ERROR_GAIN, argument, value, reason)
    return round(db * 100)


# The argument each of the library's refusals of an option is about.
_REFUSED = {_ERROR_RATE: "rate", _ERROR_BITS: "bits", _ERROR_MUTE: "mute",
            _ERROR_THREADS: "threads"}
_PHASES = {None: 0, "linear": 1, "minimum": 2}


class _Score:
    """An opened score, closed on leaving the with block."""

    def __init__(self, text, rate=22050, band_limited=False, bits=None, mute=(),
                 tempo_adjust=False, name=None, check_only=False, extra_warnings=False,
                 gain=0, normalize=None, threads=0, phase=None):
        if isinstance(text, str):
            data = text.encode()
        else:
            try:
                data = memoryview(text).tobytes()
            except TypeError:
                raise TypeError("text must be str or bytes, not "
                                f"{type(text).__name__}") from None
        given = {"rate": rate, "bits": bits, "mute": mute, "threads": threads}
        options = _Options()
        # The library fills what a struct of this module's size holds.
        _lib.tinkra_options_init_size(ctypes.byref(options), ctypes.sizeof(options))
        options.sample_rate = _u32(_whole("rate", rate))
        options.band_limited = _flag("band_limited", band_limited)
        options.bits = 0 if bits is None else _u32(_whole("bits", bits))
        options.muted_voices = _mask(mute)
        options.tempo_adjust = _flag("tempo_adjust", tempo_adjust)
        options.check_only = _flag("check_only", check_only)
        options.extra_warnings = _flag("extra_warnings", extra_warnings)
        if name is not None and not isinstance(name, (str, bytes, os.PathLike)):
            raise TypeError(f"name must be str, bytes or a path, not {type(name).__name__}")
        options.score_name = None if name is None else os.fsencode(name)
        without = "only the band-limited rendering takes it: give band_limited=True too"
        options.gain_centibels = _centibels("gain", gain, -60, 24, "the gain is -60 to +24 dB")
        if options.gain_centibels != 0 and not options.band_limited:
            raise OptionError(_ERROR_GAIN, "gain", gain, without)
        # A peak in dBFS to normalize to (True: -1 dBFS); None or False: as made.
        if normalize is not None and normalize is not False:
            options.normalize_centibels = _centibels(
                "normalize", -1.0 if normalize is True else normalize, -60, 0,
                "the peak is -60 to 0 dBFS")
            if not options.band_limited:
                raise OptionError(_ERROR_GAIN, "normalize", normalize, without)
            options.normalize = 1
        options.threads = _u32(_whole("threads", threads))
        if phase is not None and not isinstance(phase, str):
            raise TypeError(f"phase must be a str or None, not {type(phase).__name__}")
        if phase not in _PHASES:
            raise OptionError(_ERROR_PHASE, "phase", phase,
                              "the step's shape is 'linear' or 'minimum' (None: by the rate)")
        if phase is not None and not options.band_limited:
            raise OptionError(_ERROR_PHASE, "phase", phase, without)
        options.step_phase = _PHASES[phase]
        self.handle = ctypes.c_void_p()
        self.result = _lib.tinkra_open(data, len(data), ctypes.byref(options),
                                       ctypes.byref(self.handle))
        self.messages = self._messages()
        if self.result in _REFUSED:
            argument = _REFUSED[self.result]
            raise OptionError(self.result, argument, given[argument], _text(self.result))
        if self.result not in (_OK, _ERROR_SCORE):
            raise TinkraError(self.result, _text(self.result))

    def _messages(self):
        records = []
        for i in range(_lib.tinkra_message_count(self.handle)):
            m = _lib.tinkra_message_at(self.handle, i).contents
            records.append(Message(m.line, m.column, m.voice, _KINDS.get(m.kind, "failure"),
                                   m.text.decode(errors="replace")))
        return records

    def need_sound(self):
        if self.result != _OK:
            errors = [m.text for m in self.messages if m.kind != "warning"]
            raise TinkraError(self.result, "; ".join([_text(self.result)] + errors[:1]),
                              self.messages)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        _lib.tinkra_close(self.handle)
        self.handle = None


def _check_call(code):
    if code != _OK:
        raise TinkraError(code, _text(code))


def render(text, **options):
    """The WAVE file of the score, as bytes: the program's own bytes."""
    with _Score(text, **options) as score:
        score.need_sound()
        pieces = []

        def take(_user, data, size):
            pieces.append(ctypes.string_at(data, size))
            return 0

        _check_call(_lib.tinkra_write_wave(score.handle, _WRITE_FN(take), None))
        return b"".join(pieces)


def samples(text, **options):
    """The same sound as a NumPy array of the file's samples: uint8 (around
    128) for 8 bits, int16 for 16 bits, int32 for 24 bits. Needs NumPy."""
    try:
        import numpy
    except ImportError as e:
        raise ImportError(
            "tinkra.samples needs NumPy (pip install numpy, or apt-get install "
            "python3-numpy); tinkra.render gives the WAVE bytes without it"
        ) from e
    with _Score(text, **options) as score:
        score.need_sound()
        bits = _lib.tinkra_bits(score.handle)
        frames = _lib.tinkra_frame_count(score.handle)
        # The file's bytes: 1, 2 or 3 per sample.
        out = numpy.empty(frames * (bits // 8), dtype=numpy.uint8)
        got = ctypes.c_size_t()
        _check_call(_lib.tinkra_read_samples(score.handle, out.ctypes.data, frames,
                                             ctypes.byref(got)))
        if got.value != frames:
            raise TinkraError(-1, "the library gave fewer samples than it counted")
        if bits == 8:
            return out
        if bits == 16:
            return out.view(numpy.dtype("<i2")).astype(numpy.int16, copy=False)
        b = out.reshape(-1, 3).astype(numpy.int32)
        value = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        return numpy.where(value >= 1 << 23, value - (1 << 24), value).astype(numpy.int32)


def check(text, extra_warnings=False, **options):
    """Every message about the score (a list of Message), reading on after
    an error as `tinkra --check` does. Raises only for a bad option."""
    with _Score(text, check_only=True, extra_warnings=extra_warnings, **options) as score:
        return score.messages


def notes(text, **options):
    """Every note and rest of the score (a list of Note), by start, then by
    voice. Raises TinkraError for a bad option or a score error."""
    with _Score(text, **options) as score:
        score.need_sound()
        events = []
        for i in range(_lib.tinkra_note_count(score.handle)):
            n = _lib.tinkra_note_at(score.handle, i).contents
            events.append(Note(n.voice, n.note, n.volume, n.start_seconds, n.end_seconds,
                               n.start_frame, n.end_frame, n.line, n.column))
        return events


def version():
    """The version of the library loaded."""
    return _lib.tinkra_version().decode()
