"""Tinkra from Python: MML scores to WAVE bytes, NumPy samples, notes and
messages.

    import tinkra
    wave = tinkra.render("T120 O4 L8 C E G >C", rate=44100)
    open("song.wav", "wb").write(wave)

    sound = tinkra.samples("T120 O4 L8 C E G >C", band_limited=True)  # float32, -1..1
    with tinkra.Score(open("song.mml").read(), loops=3) as score:
        for block in score:            # NumPy arrays of score.block frames
            play(block, score.rate)

The engine is compiled into the package (tinkra._native); nothing else is
loaded. A score is text (str, given to the engine as UTF-8) or bytes.

Every function takes the options of `render`, by keyword only, with the
names of the program's long options (--band-limited is band_limited):
rate (Hz), band_limited, bits (8, 16 or 24; None: 8 for the exact
rendering, 16 band-limited), mute and solo (a voice 1 to 6, or several),
tempo_adjust, and for the band-limited rendering gain (dB), normalize (the
peak in dBFS, or True for -1), phase ("linear" or "minimum"; None: by the
rate) and threads (0: as the machine has); loop_from (a line, from 1),
loops (passes in all), fade (seconds), loop_points (one pass of the loop,
marked in the file); pan (a place from -100, left, to 100, right, for
each voice in turn, as (-50, 50): two channels; band-limited only); name
(the score's name in message texts).

An option of the wrong type raises TypeError, one with a bad value
OptionError (a ValueError), each naming the argument; a score with an
error raises ScoreError (a TinkraError) with the score's messages.
"""

from __future__ import annotations

import dataclasses
import inspect
import math
import numbers
import operator
import os
from typing import (TYPE_CHECKING, Iterable, Iterator, Literal, Optional, Sequence, TypedDict,
                    Union)

from . import _native

if TYPE_CHECKING:
    import numpy
    from typing_extensions import Unpack

__version__ = "0.2.0"

__all__ = ["TinkraError", "OptionError", "ScoreError", "Message", "Note", "Score", "render",
           "samples", "check", "notes", "version"]

Voices = Union[int, Iterable[int]]
Text = Union[str, bytes, bytearray, memoryview]
DType = Literal["float32", "int16", "int32", "native"]


class TinkraError(Exception):
    """A result code of the library other than success, with its text.

    `code` is the library's number, `messages` the score's messages (a list
    of Message) when the score was read."""

    def __init__(self, code: int, text: str, messages: Iterable[Message] = ()):
        super().__init__(text)
        self.code = code
        self.messages = list(messages)


class OptionError(TinkraError, ValueError):
    """An option's value that the library cannot take: a ValueError whose
    text begins with the argument as given ("rate=0: ..."); `argument` is
    its name and `code` the library's code for it."""

    def __init__(self, code: int, argument: str, value: object, reason: str):
        super().__init__(code, f"{argument}={value!r}: {reason}")
        self.argument = argument


class ScoreError(TinkraError):
    """The score has an error: the text gives the first, `messages` all of
    them (warnings too)."""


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
    frames (the frame at which the voice's next command takes over); line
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
    def is_rest(self) -> bool:
        return self.note < 0


# The library's result codes that this module looks at.
_OK = 0
_ERROR_RATE = 3
_ERROR_BITS = 4
_ERROR_MUTE = 5
_ERROR_SCORE = 7
_ERROR_GAIN = 13
_ERROR_LOOP = 14
_ERROR_THREADS = 15
_ERROR_PHASE = 16
_ERROR_OPTION = 21
_KINDS = {0: "warning", 1: "error", 2: "failure"}
# The argument each of the library's refusals of an option is about; the
# ranges of the loop options are checked here, so the library's refusal of
# a loop is of its line.
_REFUSED = {_ERROR_RATE: "rate", _ERROR_BITS: "bits", _ERROR_MUTE: "mute",
            _ERROR_THREADS: "threads", _ERROR_LOOP: "loop_from"}
_ERROR_OPTION = _native.ERROR_OPTION

# The options of a conversion as the library lists them (those that a field
# of its options carries), by keyword: --loop-from is loop_from. Their ranges
# and defaults are read from here.
_TABLE = {o["name"].replace("-", "_"): o for o in _native.options() if o["field"]}
# Units of the library's value per unit of the keyword's.
_SCALE = {"decibels": 100, "seconds": 1000}


def _limits(keyword):
    """The range of a keyword's value in its own units (dB, seconds)."""
    info = _TABLE[keyword]
    scale = _SCALE.get(info["type"], 1)
    return info["lowest"] / scale, info["highest"] / scale


def _number_text(value, plus=False):
    text = f"{value:g}" if value != int(value) else str(int(value))
    return f"+{text}" if plus and value > 0 else text


def _range_text(keyword):
    """A keyword's range as the program's messages give it: "1 to 1000",
    "-60 to +24"."""
    lowest, highest = _limits(keyword)
    return f"{_number_text(lowest)} to {_number_text(highest, lowest < 0 < highest)}"


# The step's shapes by name, as the library numbers them (0: by the rate).
_PHASES = {None: 0, **{word: k + 1 for k, word in enumerate(_TABLE["phase"]["choices"].split("|"))}}
_WITHOUT_BAND_LIMITED = "only the band-limited rendering takes it: give band_limited=True too"
_ONE_PASS = "the file holds one pass of the loop, which its player repeats"


def _text(code: int) -> str:
    return _native.result_text(code)


def _whole(argument, value):
    """An option's whole number: an int, or a number that is one (NumPy's
    integers); a float is refused rather than cut, and so is a bool."""
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{argument} must be an int, not {type(value).__name__} {value!r}")
    return operator.index(value)


def _finite(argument, value, code, unit):
    """An option's real number, which must be finite."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{argument} must be a number, not {type(value).__name__} {value!r}")
    if not math.isfinite(value):
        raise OptionError(code, argument, value, f"a finite number of {unit}")
    return float(value)


def _flag(argument, value):
    """A yes/no option: a bool, or the ints 0 and 1."""
    if isinstance(value, bool) or (type(value) is int and value in (0, 1)):
        return bool(value)
    raise TypeError(f"{argument} must be True or False, not {type(value).__name__} {value!r}")


def _u32(value):
    """A whole number as the library's field holds it; one that does not fit
    becomes a value the library refuses, not a wrapped one."""
    return value if 0 <= value < 2**32 else 2**32 - 1


def _mask(argument, voices):
    """Voices 1 to 6 as the library's bits; one number is one voice."""
    listed = [voices] if not hasattr(voices, "__iter__") or isinstance(voices, str) else voices
    mask = 0
    for voice in listed:
        voice = _whole(argument, voice)
        if not 1 <= voice <= 6:
            raise OptionError(_ERROR_MUTE, argument, voices, _text(_ERROR_MUTE))
        mask |= 1 << (voice - 1)
    return mask


def _centibels(argument, value, reason):
    """A number of dB as hundredths, in the library's range for it."""
    db = _finite(argument, value, _ERROR_GAIN, "dB")
    lowest, highest = _limits(argument)
    if not lowest <= db <= highest:
        raise OptionError(_ERROR_GAIN, argument, value, reason)
    return round(db * _SCALE["decibels"])


def _score_bytes(text):
    if isinstance(text, str):
        return text.encode()
    try:
        return memoryview(text).tobytes()
    except TypeError:
        raise TypeError(f"text must be str or bytes, not {type(text).__name__}") from None


def render(text: Text, *, rate: int = 22050, band_limited: bool = False,
           bits: Optional[Literal[8, 16, 24]] = None, mute: Voices = (), solo: Voices = (),
           tempo_adjust: bool = False, gain: Optional[float] = None,
           normalize: Union[None, bool, float] = None,
           phase: Optional[Literal["linear", "minimum"]] = None, threads: int = 0,
           loop_from: Optional[int] = None, loops: int = 1, fade: Optional[float] = None,
           loop_points: bool = False, pan: Optional[Sequence[int]] = None,
           name: Union[None, str, bytes, os.PathLike] = None) -> bytes:
    """The WAVE file of the score, as bytes: the program's own bytes for
    the same options (with loop_points, its `smpl` chunk too). Raises
    ScoreError when the score has an error."""
    options = dict(locals())
    del options["text"]
    with Score(text, **options) as score:
        return score.wave()


class Options(TypedDict, total=False):
    """The options that every function takes by keyword: those of render."""

    rate: int
    band_limited: bool
    bits: Optional[Literal[8, 16, 24]]
    mute: Voices
    solo: Voices
    tempo_adjust: bool
    gain: Optional[float]
    normalize: Union[None, bool, float]
    phase: Optional[Literal["linear", "minimum"]]
    threads: int
    loop_from: Optional[int]
    loops: int
    fade: Optional[float]
    loop_points: bool
    pan: Optional[Sequence[int]]
    name: Union[None, str, bytes, os.PathLike]


# The options' defaults: render's.
_DEFAULTS = {p.name: p.default for p in inspect.signature(render).parameters.values()
             if p.kind is inspect.Parameter.KEYWORD_ONLY}


def _fields(caller, given, check_only=False, extra_warnings=False):
    """The library's option fields for the options `given` to `caller`,
    each checked: TypeError for a wrong type or name, OptionError for a
    value out of range."""
    for key in given:
        if key not in _DEFAULTS:
            raise TypeError(f"{caller}() got an unexpected keyword argument {key!r}")
    o = {**_DEFAULTS, **given}
    fields = {"check_only": check_only, "extra_warnings": extra_warnings}
    fields["sample_rate"] = _u32(_whole("rate", o["rate"]))
    band_limited = fields["band_limited"] = _flag("band_limited", o["band_limited"])
    fields["bits"] = 0 if o["bits"] is None else _u32(_whole("bits", o["bits"]))
    muted, solo = _mask("mute", o["mute"]), _mask("solo", o["solo"])
    if muted & solo:
        raise OptionError(_ERROR_MUTE, "solo", o["solo"], "a voice cannot be both muted and solo")
    fields["muted_voices"] = muted | (~solo & 0x3F if solo else 0)
    fields["tempo_adjust"] = _flag("tempo_adjust", o["tempo_adjust"])
    name = o["name"]
    if name is not None:
        if not isinstance(name, (str, bytes, os.PathLike)):
            raise TypeError(f"name must be str, bytes or a path, not {type(name).__name__}")
        fields["score_name"] = os.fsencode(name)
    gain = 0 if o["gain"] is None else o["gain"]
    fields["gain_centibels"] = _centibels("gain", gain, f"the gain is {_range_text('gain')} dB")
    if fields["gain_centibels"] != 0 and not band_limited:
        raise OptionError(_ERROR_GAIN, "gain", gain, _WITHOUT_BAND_LIMITED)
    # A peak in dBFS to normalize to (True: -1 dBFS); None or False: as made.
    normalize = o["normalize"]
    if normalize is not None and normalize is not False:
        fields["normalize_centibels"] = _centibels(
            "normalize", float(_TABLE["normalize"]["default"]) if normalize is True else normalize,
            f"the peak is {_range_text('normalize')} dBFS")
        if not band_limited:
            raise OptionError(_ERROR_GAIN, "normalize", normalize, _WITHOUT_BAND_LIMITED)
        fields["normalize"] = True
    fields["threads"] = _u32(_whole("threads", o["threads"]))
    phase = o["phase"]
    if phase is not None and not isinstance(phase, str):
        raise TypeError(f"phase must be a str or None, not {type(phase).__name__}")
    if phase not in _PHASES:
        shapes = " or ".join(repr(word) for word in _PHASES if word is not None)
        raise OptionError(_ERROR_PHASE, "phase", phase,
                          f"the step's shape is {shapes} (None: by the rate)")
    if phase is not None and not band_limited:
        raise OptionError(_ERROR_PHASE, "phase", phase, _WITHOUT_BAND_LIMITED)
    fields["step_phase"] = _PHASES[phase]
    fields.update(_loop_fields(o))
    fields["stereo"] = o["pan"] is not None
    if o["pan"] is not None:
        fields["pan"] = _places(o["pan"])
        if not band_limited:
            raise OptionError(_ERROR_OPTION, "pan", o["pan"], _WITHOUT_BAND_LIMITED)
    return fields


def _places(pan):
    """The places of voices 1 to 6 in turn, each -100 (left) to 100
    (right); the voices left out stand at 0."""
    if isinstance(pan, (str, bytes)) or not hasattr(pan, "__iter__"):
        raise TypeError(f"pan must be a sequence of ints, not {type(pan).__name__} {pan!r}")
    places = [_whole("pan", place) for place in pan]
    if len(places) > 6 or any(not -100 <= place <= 100 for place in places):
        raise OptionError(_ERROR_OPTION, "pan", pan,
                          "a place from -100 to +100 for each voice in turn, at most 6")
    return places


def _loop_fields(o):
    """The loop's fields: its line, its passes, the fade and the loop
    points, each in the program's range."""
    fields = {}
    loop_from = o["loop_from"]
    if loop_from is not None:
        loop_from = _whole("loop_from", loop_from)
        lowest, highest = _limits("loop_from")
        if not lowest <= loop_from <= highest:
            raise OptionError(_ERROR_LOOP, "loop_from", loop_from,
                              f"a line of the score, from {_number_text(lowest)}")
        fields["loop_from"] = loop_from
    loops = _whole("loops", o["loops"])
    lowest, highest = _limits("loops")
    if not lowest <= loops <= highest:
        raise OptionError(_ERROR_LOOP, "loops", loops,
                          f"the loop's passes in all, {_range_text('loops')}")
    fields["loops"] = loops
    if o["fade"] is not None:
        fade = _finite("fade", o["fade"], _ERROR_LOOP, "seconds")
        lowest, highest = _limits("fade")
        if not lowest <= fade <= highest:
            raise OptionError(_ERROR_LOOP, "fade", o["fade"],
                              f"seconds from {_range_text('fade')}")
        fields["fade_ms"] = round(fade * _SCALE["seconds"])
    loop_points = fields["loop_points"] = _flag("loop_points", o["loop_points"])
    if loop_points and loops > 1:
        raise OptionError(_ERROR_LOOP, "loops", loops, f"{_ONE_PASS}; loops goes without it")
    if loop_points and o["fade"] is not None:
        raise OptionError(_ERROR_LOOP, "fade", o["fade"], f"{_ONE_PASS}; fade goes without it")
    return fields


def _refusal(code, fields, given):
    """The OptionError of an option that the library refuses with its one
    code for options: its text says which field and why ("bad option
    FIELD=VALUE: REASON"), and the error names the keyword of that field."""
    _, text = _native.check_options(fields)
    field, _, reason = text.removeprefix("bad option ").partition(": ")
    field = field.partition("=")[0]
    keyword = next((k for k, info in _TABLE.items() if info["field"] == field), field)
    return OptionError(code, keyword, given.get(keyword), reason or _text(code))


def _numpy():
    try:
        import numpy
    except ImportError as e:
        raise ImportError(
            "tinkra's samples need NumPy (pip install numpy, or apt-get install "
            "python3-numpy); tinkra.render gives the WAVE bytes without it"
        ) from e
    return numpy


def _check_call(code):
    if code != _OK:
        raise TinkraError(code, _text(code))


class Score:
    """An opened score: its form, notes and messages at once, its sound
    pulled in blocks as it is made.

        with tinkra.Score(text, band_limited=True) as score:
            for block in score:
                ...

    `dtype` is the form of the blocks (see `samples`), `block` the frames
    a block of the iteration holds. A score with an error raises
    ScoreError; a bad option TypeError or OptionError."""

    def __init__(self, text: Text, *, dtype: DType = "float32", block: int = 4096,
                 **options: Unpack[Options]):
        self._start("Score", text, options, dtype, block)

    def _start(self, caller, text, options, dtype="float32", block=4096, check_only=False,
               extra_warnings=False):
        self._handle = None
        fields = _fields(caller, options, check_only, extra_warnings)
        data = _score_bytes(text)
        self._form, self.dtype = _dtype(dtype)
        self.block = _whole("block", block)
        if self.block < 1:
            raise OptionError(-1, "block", block, "a block is 1 frame or more")
        result, self._handle = _native.open(data, fields)
        self.messages = [] if self._handle is None else [
            Message(line, column, voice, _KINDS.get(kind, "failure"), text)
            for line, column, voice, kind, text in self._handle.messages()]
        if result in _REFUSED:
            argument = _REFUSED[result]
            value = {**_DEFAULTS, **options}[argument]
            raise OptionError(result, argument, value, _text(result))
        if result == _ERROR_OPTION:
            raise _refusal(result, fields, {**_DEFAULTS, **options})
        if result == _ERROR_SCORE and not check_only:
            self.close()
            errors = [m.text for m in self.messages if m.kind != "warning"]
            raise ScoreError(result, "; ".join(errors[:1] or [_text(result)]), self.messages)
        if result not in (_OK, _ERROR_SCORE):
            raise TinkraError(result, _text(result))
        self.notes = [Note(*n) for n in self._handle.notes()]

    @property
    def rate(self) -> int:
        """Frames a second."""
        return self._open().rate

    @property
    def channels(self) -> int:
        """Samples a frame: 1, or 2 (left, right) with pan."""
        return self._open().channels

    @property
    def bits(self) -> int:
        """The WAVE file's bits a sample: 8, 16 or 24."""
        return self._open().bits

    @property
    def frames(self) -> int:
        """The sound's length in frames."""
        return self._open().frame_count

    def __len__(self) -> int:
        return self.frames

    @property
    def duration(self) -> float:
        """The sound's length in seconds."""
        return self.frames / self.rate

    def _open(self):
        if self._handle is None or self._handle.closed:
            raise ValueError("the score is closed")
        return self._handle

    def read(self, frames: Optional[int] = None) -> numpy.ndarray:
        """The next frames, up to `frames` of them (None: all that are left),
        as a NumPy array of shape (n,) for mono, (n, channels) otherwise;
        fewer only at the end, and none once the end is reached."""
        handle = self._open()
        numpy = _numpy()
        if frames is None:
            frames = handle.frame_count
        frames = _whole("frames", frames)
        if frames < 0:
            raise ValueError(f"frames={frames}: a count of frames, 0 or more")
        channels = handle.channels
        if self._form == _native.SAMPLES_FILE:
            raw = numpy.empty(frames * channels * (handle.bits // 8), dtype=numpy.uint8)
        else:
            raw = numpy.empty(frames * channels, dtype=self._raw_type(numpy))
        code, got = handle.read_into(raw, frames, self._form)
        _check_call(code)
        return _shaped(self._convert(numpy, raw, got * channels, handle.bits), channels)

    def _raw_type(self, numpy):
        return numpy.int16 if self._form == _native.SAMPLES_INT16 else numpy.float32

    def _convert(self, numpy, raw, got, bits):
        if self._form != _native.SAMPLES_FILE:
            return raw[:got]
        data = raw[:got * (bits // 8)]
        if bits == 8:
            values = data if self.dtype == "native" else data.astype(numpy.int32) - 128
        elif bits == 16:
            values = data.view("<i2").astype(numpy.int16)
        else:
            b = data.reshape(-1, 3).astype(numpy.int32)
            unsigned = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
            values = unsigned - ((unsigned & 0x800000) << 1)
        if self.dtype == "native":
            return values
        return values.astype(numpy.int32) * numpy.int32(1 << (32 - bits))

    def __iter__(self) -> Iterator[numpy.ndarray]:
        """The blocks from the read position to the end, `block` frames each
        (the last may hold fewer)."""
        while True:
            chunk = self.read(self.block)
            if len(chunk) == 0:
                return
            yield chunk

    def seek(self, frame: int) -> None:
        """Moves the read position to `frame`, 0 to the length."""
        frame = _whole("frame", frame)
        if not 0 <= frame <= self.frames:
            raise ValueError(f"frame={frame}: not 0 to the length, {self.frames}")
        _check_call(self._open().seek(frame))

    def rewind(self) -> None:
        """Moves the read position back to the first frame."""
        self.seek(0)

    def wave(self) -> bytes:
        """The whole WAVE file, whatever the read position."""
        code, data = self._open().render(_native.FORMAT_WAVE)
        _check_call(code)
        return data

    def close(self) -> None:
        if self._handle is not None:
            self._handle.close()

    def __enter__(self) -> Score:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def _opened(caller, text, options, **form):
    """A Score opened for one of the functions, which errors name."""
    score = Score.__new__(Score)
    score._start(caller, text, options, **form)
    return score


_DTYPES = {"float32": _native.SAMPLES_FLOAT, "int16": _native.SAMPLES_INT16,
           "int32": _native.SAMPLES_FILE, "native": _native.SAMPLES_FILE}


def _dtype(dtype):
    """The library's form of samples and the name of the dtype asked for:
    one of the names, or NumPy's dtype of one."""
    if isinstance(dtype, str):
        name = dtype
    else:
        try:
            name = _numpy().dtype(dtype).name
        except TypeError:
            raise TypeError(f"dtype must be a str or a NumPy dtype, not {dtype!r}") from None
    if name not in _DTYPES:
        raise ValueError(f"dtype={dtype!r}: one of 'float32', 'int16', 'int32' and 'native'")
    return _DTYPES[name], name


def _shaped(values, channels):
    return values if channels == 1 else values.reshape(-1, channels)


def samples(text: Text, *, dtype: DType = "float32",
            **options: Unpack[Options]) -> numpy.ndarray:
    """The sound as a NumPy array, shape (frames,) for mono and (frames,
    channels) otherwise:
      - "float32": -1.0 up to below 1.0, every bit of the sample kept;
      - "int16": 16-bit (8-bit samples s as (s - 128) * 256, 24-bit ones
        their top 16 bits);
      - "int32": the sample at the top of 32 bits, full scale 2**31;
      - "native": the WAVE file's own samples: uint8 around 128 for 8 bits,
        int16 for 16, int32 values of -2**23 to 2**23 - 1 for 24.
    Needs NumPy; takes the options of render."""
    with _opened("samples", text, options, dtype=dtype) as score:
        return score.read()


def check(text: Text, *, extra_warnings: bool = False,
          **options: Unpack[Options]) -> list[Message]:
    """Every message about the score (a list of Message), reading on after
    an error as `tinkra --check` does; with extra_warnings, the program's
    warnings of music quietly changed too. Raises only for a bad option."""
    extra_warnings = _flag("extra_warnings", extra_warnings)
    with _opened("check", text, options, check_only=True,
                 extra_warnings=extra_warnings) as score:
        return score.messages


def notes(text: Text, **options: Unpack[Options]) -> list[Note]:
    """Every note and rest of the score (a list of Note), by start, then by
    voice. Raises ScoreError for a score with an error."""
    with _opened("notes", text, options) as score:
        return score.notes


def version() -> str:
    """The version of the engine compiled into the package."""
    return _native.version()
