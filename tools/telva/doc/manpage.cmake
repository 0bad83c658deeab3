# Makes telva.1 from the program's own help texts, so the manual cannot drift from --help:
# help2man takes `telva --help` and `--version`, and every subcommand's --help goes in as a
# section of its own. Run with -DTELVA=... -DHELP2MAN=... -DOUT=... -DWORK=...
set(commands info convert play guess loop record settings)
set(include "${WORK}/telva.h2m")
file(WRITE "${include}" "[COMMANDS]\n")
# A private, missing profile: the build must not read or warn about the builder's own.
set(ENV{USER_INI} "${WORK}/no-profile/OS2.INI")
foreach(command IN LISTS commands)
  execute_process(COMMAND "${TELVA}" ${command} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "telva ${command} --help failed")
  endif()
  # Lines starting with a dot or a quote would be taken for roff requests.
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "${text}")
  file(APPEND "${include}" ".SS \"telva ${command}\"\n.nf\n${text}.fi\n")
endforeach()
# What a user types most, each with what it does; the settings keys are explained in the
# section of telva settings above.
file(APPEND "${include}" [=[
[EXAMPLES]
.TP
.B telva info song.wav dump.pcm
the procedure, format, encoding, length (hh:mm:ss.ss and samples) of each file
.TP
.B telva convert -r 22050 -b 8 -c 1 dump.bin dump.wav
read a headerless dump as 22050 Hz unsigned 8-bit mono and write it as WAV
.TP
.B telva convert -r 44.1k -e signed -b 16 -c 2 -B amiga.raw out.wav
a big-endian dump, as SoX reads it with the same options
.TP
.B telva convert song.wav -r 8k -c 1 phone.wav
options after IN describe OUT: resample to 8000 Hz and mix down to mono
.TP
.B telva convert song.wav --from 1:30 --to 1:45.5 part.wav
a part by time; --from 4000s counts samples (frames), --from 16000b bytes of the data
.TP
.B cat song.wav | telva convert -t wav - -t aiff - > song.aiff
through pipes: -t names the type, as in SoX
.TP
.B telva convert --preset 5 *.raw --to-dir wav -j 4
many dumps read with a preset (telva settings presets lists them), four at once
.TP
.B telva settings set FREQUENCY 22050
read every headerless file at 22050 Hz from now on (telva settings reset FREQUENCY undoes it)
.TP
.B TELVA_AUDIO=null TELVA_NULL_OUT=heard.wav telva play -q dump.pcm
play without a sound card, into a file
]=])
file(APPEND "${include}" "[SEE ALSO]\n.BR sox (1)\n")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 --name "the PCM audio service from the command line"
          --include "${include}" --output "${OUT}" "${TELVA}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
