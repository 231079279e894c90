"""Tinkra from Python: MML scores to WAVE bytes, samples, messages.

    import tinkra
    wave = tinkra.render("T120 O4 L8 C E G >C", rate=44100)
    open("song.wav", "wb").write(wave)

A thin layer over the C library (libtinkra.so) through ctypes; nothing to
build. The library is looked for in this order: the file named by the
environment variable TINKRA_LIBRARY, a build of the source tree beside this
file (../build/libtinkra.so), then the system's loader (libtinkra.so.0).

A score is text (str, given to the library as UTF-8) or bytes. Every
function takes the same options: rate (Hz, 1 to 65535), band_limited,
bits (8, 16 or 24; None: 8 for the exact rendering, 16 band-limited), mute
(voice numbers 1 to 6), tempo_adjust, name (the score's name in message
texts), and for the band-limited rendering gain (dB), normalize (the peak
in dBFS, or True for -1), threads (0: as many as the machine has) and phase
(the step's shape, "linear" or "minimum"; None: by the rate). A bad
option or a score error raises TinkraError with the library's message.
"""

import ctypes
import ctypes.util
import dataclasses
import os
from pathlib import Path

__all__ = ["TinkraError", "Message", "Note", "render", "samples", "check", "notes",
           "version"]


class TinkraError(Exception):
    """A result code of the library other than success, with its text.

    `code` is the library's number, `messages` the score's messages (a list
    of Message) when the score was read."""

    def __init__(self, code, text, messages=()):
        super().__init__(text)
        self.code = code
        self.messages = list(messages)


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
_ERROR_SCORE = 7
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


def _mask(mute):
    """The muted voices as the library's bits; one number is one voice."""
    mask = 0
    for voice in [mute] if isinstance(mute, int) else mute:
        voice = int(voice)
        # A voice out of 1..32 cannot be a bit; the top one is one that the
        # library refuses with its own message.
        mask |= 1 << (voice - 1) if 1 <= voice <= 32 else 1 << 31
    return mask


def _u32(value):
    """An option's number as the library's field holds it; one that does
    not fit becomes a value the library refuses with its own message, not
    the wrapped one that ctypes would store."""
    value = int(value)
    return value if 0 <= value < 2**32 else 2**32 - 1


class _Score:
    """An opened score, closed on leaving the with block."""

    def __init__(self, text, rate=22050, band_limited=False, bits=None, mute=(),
                 tempo_adjust=False, name=None, check_only=False, extra_warnings=False,
                 gain=0, normalize=None, threads=0, phase=None):
        data = text.encode() if isinstance(text, str) else bytes(text)
        options = _Options()
        # The library fills what a struct of this module's size holds.
        _lib.tinkra_options_init_size(ctypes.byref(options), ctypes.sizeof(options))
        options.sample_rate = _u32(rate)
        options.band_limited = 1 if band_limited else 0
        options.bits = 0 if bits is None else _u32(bits)
        options.muted_voices = _mask(mute)
        options.tempo_adjust = 1 if tempo_adjust else 0
        options.check_only = 1 if check_only else 0
        options.extra_warnings = 1 if extra_warnings else 0
        options.score_name = None if name is None else os.fsencode(name)
        # dB to hundredths; one far out of range stays out of range.
        options.gain_centibels = max(-2**31, min(2**31 - 1, round(float(gain) * 100)))
        # A peak in dBFS to normalize to (True: -1 dBFS); None: as made.
        if normalize is not None and normalize is not False:
            peak = -1.0 if normalize is True else float(normalize)
            options.normalize = 1
            options.normalize_centibels = max(-2**31, min(2**31 - 1, round(peak * 100)))
        options.threads = _u32(threads)
        # The step's shape; anything but these two gives the library's message.
        options.step_phase = {None: 0, "linear": 1, "minimum": 2}.get(phase, 3)
        self.handle = ctypes.c_void_p()
        self.result = _lib.tinkra_open(data, len(data), ctypes.byref(options),
                                       ctypes.byref(self.handle))
        self.messages = self._messages()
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
