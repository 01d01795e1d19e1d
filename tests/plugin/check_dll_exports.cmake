# Checks the cross-compiled plug-in with objdump: a 32-bit PE DLL exporting exactly SendReport
# (ordinal 1) and SendSemInstallReport (ordinal 2) under their plain C names, and importing only
# system DLLs (the setup program ships no run-time DLLs beside it).
# Usage: cmake -DOBJDUMP=<i686-w64-mingw32-objdump> -DDLL=<pulsenote.dll> -P check_dll_exports.cmake

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "${DLL} is not a 32-bit x86 PE image")
endif()

if(NOT dump MATCHES "Ordinal Base[ \t]+([0-9]+)")
  message(FATAL_ERROR "no export table in ${DLL}")
endif()
set(base ${CMAKE_MATCH_1})

# The name table lists each name with its ordinal less the base.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${names}")
set(found "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "\\[ *([0-9]+)\\] ([^ \t]+)" _ "${entry}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(APPEND found "${CMAKE_MATCH_2}@${ordinal}")
endforeach()
list(SORT found)
if(NOT found STREQUAL "SendReport@1;SendSemInstallReport@2")
  message(FATAL_ERROR "exports are [${found}], expected [SendReport@1;SendSemInstallReport@2]")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" import "${import}")
  string(TOUPPER "${import}" upper)
  if(NOT upper MATCHES "^(KERNEL32|ADVAPI32|WINHTTP|MSVCRT)\\.DLL$")
    message(FATAL_ERROR "${DLL} imports ${import}, which Windows does not provide")
  endif()
endforeach()
message(STATUS "pulsenote.dll exports: ${found}")
