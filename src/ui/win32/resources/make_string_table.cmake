# Writes the resource string table from the message list (messages.def).
# Usage: cmake -DINPUT=messages.def -DOUTPUT=string_table.rc -P make_string_table.cmake
# The list holds C string literals ("\"" for a double quote, "\n" for a line
# feed); resource strings write a double quote as "" and keep \n.
file(STRINGS "${INPUT}" lines REGEX "^QBX_MESSAGE\\(")
set(body "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^QBX_MESSAGE\\(([0-9]+), \"(.*)\"\\)$")
    message(FATAL_ERROR "make_string_table: cannot read: ${line}")
  endif()
  set(id "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_2}")
  # Only these escapes occur in the list; anything else would need a rule.
  string(REGEX MATCH "\\\\[^n\"\\\\]" unknown "${text}")
  if(unknown)
    message(FATAL_ERROR "make_string_table: unsupported escape ${unknown} in message ${id}")
  endif()
  string(REPLACE "\\\"" "\"\"" text "${text}")
  string(APPEND body "  ${id}, \"${text}\"\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from src/base/messages.def; do not edit.\nSTRINGTABLE\nBEGIN\n${body}END\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
