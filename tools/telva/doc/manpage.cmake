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
file(APPEND "${include}" "[SEE ALSO]\n.BR sox (1)\n")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1 --name "the PCM audio service from the command line"
          --include "${include}" --output "${OUT}" "${TELVA}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()
