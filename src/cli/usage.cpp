// The usage text and --help.

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "engine/convert.h"

namespace tinkra {

void print_usage_text(Console& console) {
  console.write("MML -> WAVE converter \"Tinkra ver.0.02\"\n");
  console.write("usage : Tinkra  [/Fnnnnn]  filename.mml  [filename.wav]\n");
  console.write("    option:\n");
  console.write("       /Fnnnnn : frequency of WAVE file (default is 22050)\n");
  console.write("       /A      : tempo adjust mode\n");
}

void print_all_options(Console& console) {
  print_usage_text(console);
  console.write(
      "usage : tinkra [options] [--] score.mml|- [output.wav|-]\n"
      "    - as the score reads standard input (an output name is then needed);\n"
      "    - as the output writes the WAVE to standard output, messages to\n"
      "      standard error; ./- names a file called -\n"
      "    options (a value as --name=VALUE or as the next word):\n"
      "       -o, --output=FILE    : the WAVE file (- for standard output); a name\n"
      "                              ending in .mml is taken only this way\n"
      "       -r, --rate=N         : sampling rate in Hz, ");
  console.write(SAMPLE_RATE_RANGE);
  console.write(" (as /FN)\n"
      "       --tempo-adjust       : tempo adjust mode (as /A)\n"
      "       -q, --quiet          : no progress and no closing line\n"
      "       --diagnostics=gnu    : one line per message, file:line:column:, on\n"
      "                              standard error (classic: the default form)\n"
      "       -c, --check          : report every problem in the score, write\n"
      "                              nothing; status 1 if there is an error\n"
      "       --band-limited       : the band-limited rendering, 16-bit\n"
      "       --bits=16|8|24       : its sample width; 24 has room for any score\n"
      "                              and is about 12 dB quieter than 16\n"
      "                              (--normalize brings it to full level)\n"
      "       --gain=DB            : its gain, -60 to +24 dB\n"
      "       --normalize[=DBFS]   : its peak to -1 dBFS (or DBFS, -60 to 0);\n"
      "                              the score is rendered twice\n"
      "       --phase=KIND         : its step: linear (21 samples late, rings on\n"
      "                              both sides) or minimum (4 late, rings after);\n"
      "                              default: linear from about 21 kHz, below it\n"
      "                              minimum, so the lag stays under 1 ms\n"
      "       --threads=N          : its threads, 1 to 8 (0: as the machine has,\n"
      "                              up to 6); the same samples whatever N\n"
      "       --mute=LIST          : leave voices out of the mix (LIST: 1,3)\n"
      "       --solo=LIST          : leave every other voice out\n"
      "       --stems              : also one file per voice: song.1.WAV ...\n"
      "       --loop-from=LINE     : the loop starts at this line (default: the\n"
      "                              first line with a note or rest)\n"
      "       --loops=N            : the loop plays N times in all, 1 to 1000\n"
      "       --fade=SECONDS       : after the last pass the loop plays on and\n"
      "                              fades out over SECONDS (alone: the score's\n"
      "                              last SECONDS fade); 0 is a hard end\n"
      "       --loop-points        : the intro and one pass of the loop, the\n"
      "                              loop marked in a smpl chunk for players\n"
      "       --watch              : convert again each time the score is saved,\n"
      "                              until Ctrl-C (messages in the gnu form)\n"
      "       --format=wav|flac|ogg|opus : the sound file's format; by default\n"
      "                              the output name's ending (.flac, .ogg, .opus)\n"
      "       --midi=FILE          : also a Standard MIDI File of the notes\n"
      "       --events=FILE        : also one JSON line per note (- for standard\n"
      "                              output when the sound goes to a file)\n"
      "       -h, --help           : this text (--help=all: the same)\n"
      "       --version            : the version\n"
      "       --lsp                : a language server for editors, on standard\n"
      "                              input and output\n"
      "       --                   : every later word is a name\n"
      "    a short option is a word of its own (-q -c, not -qc); other words\n"
      "    beginning with a single - are names\n");
}

void print_usage(Console& console) {
  print_usage_text(console);
  fatal_exit(console);
}

}  // namespace tinkra
