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
OptionError (a ValueError), each naming the argument. The library checks
the values (their ranges, the rendering each needs, the options each
excludes), and the error gives its code and its reason; a value that none
of the library's fields can hold (a seventh place, voice 7, NaN) is
refused with the option table's text of what it takes. A score with an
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
    text is the argument as given and the library's reason ("bits=12: 0
    (the rendering's own), 8, 16 or 24"); `argument` is its name and `code`
    the library's code for it."""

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
_ERROR_SCORE = 7
_ERROR_LOOP = 14
_ERROR_OPTION = _native.ERROR_OPTION
_KINDS = {0: "warning", 1: "error", 2: "failure"}

# The options of a conversion as the library lists them (those that a field
# of its options carries), by keyword: --loop-from is loop_from. What each
# takes, its default and what a refused value's text says are read from here.
_TABLE = {o["name"].replace("-", "_"): o for o in _native.options() if o["field"]}
# Units of the library's value per unit of the keyword's.
_SCALE = {"decibels": 100, "seconds": 1000}
# What the library's fields hold: 32 bits, unsigned or signed.
_U32 = (0, 2**32 - 1)
_I32 = (-2**31, 2**31 - 1)
# The step's shapes by name, as the library numbers them (0: by the rate).
_PHASES = {None: 0, **{word: k + 1 for k, word in enumerate(_TABLE["phase"]["choices"].split("|"))}}


def _text(code: int) -> str:
    return _native.result_text(code)


def _unfit(keyword, value):
    """The OptionError of a value that no field of the library's options can
    hold: the table's text of what the option takes, with the code that the
    library gives for its field."""
    info = _TABLE[keyword]
    return OptionError(_native.field_code(info["field"]), keyword, value,
                       info["accepted"])


def _whole(argument, value):
    """An option's whole number: an int, or a number that is one (NumPy's
    integers); a float is refused rather than cut, and so is a bool."""
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{argument} must be an int, not {type(value).__name__} {value!r}")
    return operator.index(value)


def _flag(argument, value):
    """A yes/no option: a bool, or the ints 0 and 1."""
    if isinstance(value, bool) or (type(value) is int and value in (0, 1)):
        return bool(value)
    raise TypeError(f"{argument} must be True or False, not {type(value).__name__} {value!r}")


def _number(keyword, value, held, zero=True, shown=None):
    """A keyword's number in its field's units (a count as it is, dB as
    hundredths, seconds as ms): an int for a count, a real number for the
    others, rounded. One that the field cannot hold (`held`: its lowest and
    highest; not 0 when the field's 0 means left out, and not NaN) is
    refused with the table's text, naming `shown` (the value as given)."""
    scale = _SCALE.get(_TABLE[keyword]["type"])
    if scale is None:
        number = _whole(keyword, value)
    elif isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{keyword} must be a number, not {type(value).__name__} {value!r}")
    elif not math.isfinite(value):
        number = None
    else:
        number = round(value * scale)
    if number is None or not held[0] <= number <= held[1] or (number == 0 and not zero):
        raise _unfit(keyword, value if shown is None else shown)
    return number


def _mask(argument, voices):
    """Voices 1 to 6 as the library's bits; one number is one voice."""
    listed = [voices] if not hasattr(voices, "__iter__") or isinstance(voices, str) else voices
    mask = 0
    for voice in listed:
        voice = _whole(argument, voice)
        if not 1 <= voice <= 6:
            raise _unfit(argument, voices)
        mask |= 1 << (voice - 1)
    return mask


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
    """The library's option fields for the options `given` to `caller`, as
    the library checks them: TypeError for a wrong type or name, OptionError
    for a value that no field holds or that the library refuses (out of its
    range, without the rendering it needs, with an option it excludes)."""
    fields = _made_fields(caller, given, check_only, extra_warnings)
    code, text = _native.check_options(fields)
    if code != _OK:
        raise _refusal(code, text, given, lambda less: _made_fields(caller, less))
    return fields


def _made_fields(caller, given, check_only=False, extra_warnings=False):
    """The fields, each value put into its own, unchecked by the library."""
    for key in given:
        if key not in _DEFAULTS:
            raise TypeError(f"{caller}() got an unexpected keyword argument {key!r}")
    o = {**_DEFAULTS, **given}
    fields = {"check_only": check_only, "extra_warnings": extra_warnings}
    fields["sample_rate"] = _number("rate", o["rate"], _U32)
    fields["band_limited"] = _flag("band_limited", o["band_limited"])
    if o["bits"] is not None:
        fields["bits"] = _number("bits", o["bits"], _U32)
    # Solo is the other voices muted: one field for both, so the front end
    # refuses a voice in both, as the program does.
    muted, solo = _mask("mute", o["mute"]), _mask("solo", o["solo"])
    if muted & solo:
        raise OptionError(_native.field_code("muted_voices"), "solo", o["solo"],
                          "a voice cannot be both muted and solo")
    fields["muted_voices"] = muted | (~solo & 0x3F if solo else 0)
    fields["tempo_adjust"] = _flag("tempo_adjust", o["tempo_adjust"])
    name = o["name"]
    if name is not None:
        if not isinstance(name, (str, bytes, os.PathLike)):
            raise TypeError(f"name must be str, bytes or a path, not {type(name).__name__}")
        fields["score_name"] = os.fsencode(name)
    if o["gain"] is not None:
        fields["gain_centibels"] = _number("gain", o["gain"], _I32)
    # A peak in dBFS to normalize to (True: the table's default); None or
    # False: as made.
    normalize = o["normalize"]
    if normalize is not None and normalize is not False:
        peak = float(_TABLE["normalize"]["default"]) if normalize is True else normalize
        fields["normalize_centibels"] = _number("normalize", peak, _I32, shown=normalize)
        fields["normalize"] = True
    fields["threads"] = _number("threads", o["threads"], _U32)
    phase = o["phase"]
    if phase is not None and not isinstance(phase, str):
        raise TypeError(f"phase must be a str or None, not {type(phase).__name__}")
    if phase not in _PHASES:
        raise _unfit("phase", phase)
    fields["step_phase"] = _PHASES[phase]
    # A line and passes of 0 are the fields' "none".
    if o["loop_from"] is not None:
        fields["loop_from"] = _number("loop_from", o["loop_from"], _I32, zero=False)
    fields["loops"] = _number("loops", o["loops"], _U32, zero=False)
    if o["fade"] is not None:
        fields["fade_ms"] = _number("fade", o["fade"], _U32)
    fields["loop_points"] = _flag("loop_points", o["loop_points"])
    fields["stereo"] = o["pan"] is not None
    if o["pan"] is not None:
        fields["pan"] = _places(o["pan"])
    return fields


def _places(pan):
    """The places of voices 1 to 6 in turn, in the library's field of six;
    the voices left out stand at 0."""
    if isinstance(pan, (str, bytes)) or not hasattr(pan, "__iter__"):
        raise TypeError(f"pan must be a sequence of ints, not {type(pan).__name__} {pan!r}")
    places = [_number("pan", place, _I32, shown=pan) for place in pan]
    if len(places) > 6:
        raise _unfit("pan", pan)
    return places


def _refusal(code, text, given, made_without):
    """The OptionError of the library's refusal: its code, and its text
    ("bad option FIELD=VALUE: REASON") as REASON after the keyword and its
    value as given. The keyword is the one given whose field the text names;
    where it names none (what a rendering cannot do, "bad option gain: ..."),
    the one given without which the library says otherwise (`made_without`
    makes the fields of fewer options)."""
    named, _, reason = text.removeprefix("bad option ").partition(": ")
    field = named.partition("=")[0].partition("[")[0]
    keyword = next((k for k in given if _TABLE.get(k, {}).get("field") == field), None)
    if keyword is None:
        keyword = next((k for k in given if _blames(k, text, given, made_without)),
                       field if field in _TABLE else next(iter(given), field))
    return OptionError(code, keyword, {**_DEFAULTS, **given}.get(keyword), reason or _text(code))


def _blames(keyword, text, given, made_without):
    """Whether the library says otherwise of the options without `keyword`."""
    less = {k: v for k, v in given.items() if k != keyword}
    return _native.check_options(made_without(less))[1] != text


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
        if result == _ERROR_LOOP:
            # The one refusal of an option that needs the score: its line.
            raise OptionError(result, "loop_from", {**_DEFAULTS, **options}["loop_from"],
                              _text(result))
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
