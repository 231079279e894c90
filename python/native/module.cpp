// tinkra._native: the C library's entries as Python sees them, thin. The
// package's Python code checks the arguments' types, builds the options and
// turns result codes into exceptions; here each call holds a handle, fills
// buffers the caller allocated, and lets go of the interpreter's lock
// while the library renders.

#include <algorithm>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capi/score_handle.h"
#include "engine/option_table.h"
#include "tinkra.h"

namespace py = pybind11;

namespace {

// The options as the package hands them over: a dict of the fields of
// tinkra_options by name, every value already checked to fit its field.
tinkra_options options_from(const py::dict& given, std::optional<std::string>& name) {
  tinkra_options o;
  tinkra_options_init(&o);
  for (auto [key, value] : given) {
    const std::string field = py::cast<std::string>(key);
    auto u32 = [&] { return py::cast<std::uint32_t>(value); };
    auto i32 = [&] { return py::cast<std::int32_t>(value); };
    auto flag = [&] { return py::cast<bool>(value) ? 1 : 0; };
    if (field == "sample_rate") o.sample_rate = u32();
    else if (field == "band_limited") o.band_limited = flag();
    else if (field == "bits") o.bits = u32();
    else if (field == "muted_voices") o.muted_voices = u32();
    else if (field == "tempo_adjust") o.tempo_adjust = flag();
    else if (field == "check_only") o.check_only = flag();
    else if (field == "extra_warnings") o.extra_warnings = flag();
    else if (field == "score_name") name = py::cast<std::string>(value);
    else if (field == "gain_centibels") o.gain_centibels = i32();
    else if (field == "loop_from") o.loop_from = i32();
    else if (field == "loops") o.loops = u32();
    else if (field == "fade_ms") o.fade_ms = u32();
    else if (field == "loop_points") o.loop_points = flag();
    else if (field == "threads") o.threads = u32();
    else if (field == "normalize") o.normalize = flag();
    else if (field == "normalize_centibels") o.normalize_centibels = i32();
    else if (field == "step_phase") o.step_phase = u32();
    else if (field == "stereo") o.stereo = flag();
    else if (field == "pan") {
      const auto places = py::cast<std::vector<std::int32_t>>(value);
      if (places.size() > 6) throw py::value_error("at most 6 places, one per voice");
      for (std::size_t k = 0; k < places.size(); ++k) o.pan[k] = places[k];
    }
    else throw py::key_error("no such option field: " + field);
  }
  return o;
}

class Handle {
 public:
  explicit Handle(tinkra_score* score) : score_(score) {}
  ~Handle() { tinkra_close(score_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  void close() {
    tinkra_close(score_);
    score_ = nullptr;
  }
  bool closed() const { return score_ == nullptr; }
  std::uint32_t rate() const { return tinkra_sample_rate(score_); }
  std::uint32_t bits() const { return tinkra_bits(score_); }
  std::uint64_t frame_count() const { return tinkra_frame_count(score_); }
  std::uint32_t channels() const { return tinkra_channels(score_); }

  // The next frames into `buffer` (a writable buffer of at least `frames`
  // frames of the form: the file's bytes, int16 or float32, a sample per
  // channel): the result code and the frames read.
  std::pair<int, std::size_t> read_into(const py::buffer& buffer, std::size_t frames, int form) {
    py::buffer_info info = buffer.request(true);
    const std::size_t width = form == TINKRA_SAMPLES_FILE ? bits() / 8
                              : form == TINKRA_SAMPLES_INT16 ? sizeof(std::int16_t)
                                                              : sizeof(float);
    const std::size_t room =
        static_cast<std::size_t>(info.size * info.itemsize) / std::max<std::size_t>(channels(), 1);
    if (width == 0 || room / width < frames) throw py::value_error("the buffer is too small");
    void* const buffers[] = {info.ptr};
    std::size_t got = 0;
    tinkra_result r;
    {
      py::gil_scoped_release unlocked;
      r = tinkra_read_each(score_, static_cast<tinkra_sample_type>(form), buffers, frames, &got);
    }
    return {r, got};
  }

  int seek(std::uint64_t frame) { return tinkra_seek(score_, frame); }

  // The whole file of `format`: the result code and its bytes.
  std::pair<int, py::bytes> render(int format) {
    void* data = nullptr;
    std::size_t size = 0;
    tinkra_result r;
    {
      py::gil_scoped_release unlocked;
      r = tinkra_render(score_, static_cast<tinkra_format>(format), &data, &size);
    }
    py::bytes bytes = r == TINKRA_OK ? py::bytes(static_cast<const char*>(data), size)
                                     : py::bytes();
    tinkra_free(data);
    return {r, bytes};
  }

  // (line, column, voice, kind, text) of each message.
  std::vector<std::tuple<int, int, int, int, py::str>> messages() const {
    std::vector<std::tuple<int, int, int, int, py::str>> out;
    for (std::size_t i = 0; i < tinkra_message_count(score_); ++i) {
      const tinkra_message* m = tinkra_message_at(score_, i);
      PyObject* text = PyUnicode_DecodeUTF8(m->text, static_cast<Py_ssize_t>(std::strlen(m->text)),
                                            "replace");
      if (text == nullptr) throw py::error_already_set();
      out.emplace_back(m->line, m->column, m->voice, static_cast<int>(m->kind),
                       py::reinterpret_steal<py::str>(text));
    }
    return out;
  }

  // (voice, note, volume, start, end, start_frame, end_frame, line, column)
  // of each note and rest.
  std::vector<std::tuple<int, int, int, double, double, std::uint64_t, std::uint64_t, int, int>>
  notes() const {
    std::vector<std::tuple<int, int, int, double, double, std::uint64_t, std::uint64_t, int, int>>
        out;
    for (std::size_t i = 0; i < tinkra_note_count(score_); ++i) {
      const tinkra_note* n = tinkra_note_at(score_, i);
      out.emplace_back(n->voice, n->note, n->volume, n->start_seconds, n->end_seconds,
                       n->start_frame, n->end_frame, n->line, n->column);
    }
    return out;
  }

 private:
  tinkra_score* score_;
};

// Opens the score's bytes: the result code and the handle (None when the
// library made none).
py::tuple open(const py::bytes& text, const py::dict& given) {
  std::optional<std::string> name;
  tinkra_options o = options_from(given, name);
  if (name) o.score_name = name->c_str();
  const std::string_view data = text;
  tinkra_score* score = nullptr;
  tinkra_result r;
  {
    py::gil_scoped_release unlocked;
    r = tinkra_open(data.data(), data.size(), &o, &score);
  }
  if (score == nullptr) return py::make_tuple(static_cast<int>(r), py::none());
  return py::make_tuple(static_cast<int>(r),
                        py::cast(new Handle(score), py::return_value_policy::take_ownership));
}

// The program's options as the library lists them: a dict for each, with
// the record's fields by name, and what a value of it may be as the
// engine's table says it ("accepted"), which the library's record lacks.
py::list option_list() {
  py::list out;
  for (std::size_t i = 0; i < tinkra_option_count(); ++i) {
    const tinkra_option_info* o = tinkra_option_at(i);
    const tinkra::OptionInfo* info = tinkra::find_option(o->name);
    py::dict d;
    d["accepted"] = info == nullptr ? std::string() : tinkra::option_text(*info, info->accepted);
    d["name"] = o->name;
    d["short_form"] = o->short_form == 0 ? std::string() : std::string(1, o->short_form);
    d["type"] = o->type;
    d["lowest"] = o->lowest;
    d["highest"] = o->highest;
    d["choices"] = o->choices;
    d["default"] = o->default_value;
    d["needs"] = o->needs;
    d["excludes"] = o->excludes;
    d["help"] = o->help;
    d["since"] = o->since;
    d["field"] = o->field;
    out.append(d);
  }
  return out;
}

// What the library says of the options: the result code and the text of
// what is wrong ("" when nothing is).
std::pair<int, std::string> check_options(const py::dict& given) {
  std::optional<std::string> name;
  tinkra_options o = options_from(given, name);
  if (name) o.score_name = name->c_str();
  char text[512];
  const tinkra_result r = tinkra_check_options(&o, text, sizeof text);
  return {static_cast<int>(r), text};
}

}  // namespace

PYBIND11_MODULE(_native, m) {
  m.doc() = "The Tinkra C library's entries, for the tinkra package.";
  py::class_<Handle>(m, "Handle")
      .def("close", &Handle::close)
      .def_property_readonly("closed", &Handle::closed)
      .def_property_readonly("rate", &Handle::rate)
      .def_property_readonly("bits", &Handle::bits)
      .def_property_readonly("frame_count", &Handle::frame_count)
      .def_property_readonly("channels", &Handle::channels)
      .def("read_into", &Handle::read_into)
      .def("seek", &Handle::seek)
      .def("render", &Handle::render)
      .def("messages", &Handle::messages)
      .def("notes", &Handle::notes);
  m.def("open", &open);
  m.def("options", &option_list);
  m.def("check_options", &check_options);
  // The code the library gives a refused value of a field of its options.
  m.def("field_code", [](const std::string& field) {
    return static_cast<int>(tinkra::capi::code_of_problem("bad option " + field));
  });
  m.def("result_text", [](int code) {
    return std::string(tinkra_result_text(static_cast<tinkra_result>(code)));
  });
  m.def("version", [] { return std::string(tinkra_version()); });
  m.attr("SAMPLES_FILE") = static_cast<int>(TINKRA_SAMPLES_FILE);
  m.attr("SAMPLES_INT16") = static_cast<int>(TINKRA_SAMPLES_INT16);
  m.attr("SAMPLES_FLOAT") = static_cast<int>(TINKRA_SAMPLES_FLOAT);
  m.attr("FORMAT_WAVE") = static_cast<int>(TINKRA_FORMAT_WAVE);
  m.attr("FORMAT_MIDI") = static_cast<int>(TINKRA_FORMAT_MIDI);
  m.attr("FORMAT_EVENTS") = static_cast<int>(TINKRA_FORMAT_EVENTS);
  m.attr("ERROR_OPTION") = static_cast<int>(TINKRA_ERROR_OPTION);
}
