# SPDX-License-Identifier: MIT
# Fills a document's @...@ names: the version, the doc directory and the
# project's addresses from METADATA. Included, it only defines the reader;
# run as a script it writes one document, and with -DCHECK=FILE fails unless
# FILE (a committed copy) holds the same bytes:
#   cmake -DIN=FILE.in -DOUT=FILE -DPROJECT_VERSION=V -DVELMAROT_DOCDIR=DIR -P configure_doc.cmake

# Sets VELMAROT_<KEY> for every KEY=value line of METADATA.
function(velmarot_read_metadata file)
  file(STRINGS "${file}" _lines REGEX "^[A-Z_]+=")
  foreach(_line IN LISTS _lines)
    string(REGEX MATCH "^([A-Z_]+)=(.*)$" _match "${_line}")
    set(VELMAROT_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(_required IN ITEMS IN OUT PROJECT_VERSION VELMAROT_DOCDIR)
    if(NOT DEFINED ${_required})
      message(FATAL_ERROR "configure_doc.cmake needs -D${_required}=...")
    endif()
  endforeach()
  velmarot_read_metadata("${CMAKE_CURRENT_LIST_DIR}/../METADATA")
  configure_file("${IN}" "${OUT}" @ONLY)
  if(DEFINED CHECK)
    file(READ "${OUT}" _made)
    file(READ "${CHECK}" _committed)
    if(NOT _made STREQUAL _committed)
      message(FATAL_ERROR "${CHECK} is not what ${IN} gives (${OUT}): make docs writes it anew")
    endif()
  endif()
endif()
